// Strict UTF-8 check for request bodies.
#pragma once

#include <cstddef>

namespace kova::host {

// True when the bytes are well-formed UTF-8: no overlong forms, no surrogates,
// nothing above U+10FFFF, no truncated sequence.
bool IsValidUtf8(const char* text, size_t size);

}  // namespace kova::host
