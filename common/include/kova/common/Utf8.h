// The one UTF-8 check of the project: the host judges request bodies with it,
// the account library names and imported texts.
#pragma once

#include <string_view>

namespace kova {

// True when the bytes are well-formed UTF-8 (utf8proc's reading): no
// overlong forms, no surrogates, nothing above U+10FFFF, no truncated
// sequence.
bool IsValidUtf8(std::string_view text);

}  // namespace kova
