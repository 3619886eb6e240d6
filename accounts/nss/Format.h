// Lines of the system's group(5) and passwd(5) files, as NSS "files"-style
// modules (libnss-extrausers) parse them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kova::accounts::nss {

// The first character of `text` that no field can hold (':' separates
// fields, ',' members, '\n' lines; NUL ends a C string), or 0 when it fits.
// An empty text does not fit a name either: it returns ' '.
char UnfitCharacter(const std::string& text);

// Appends "name:x:gid:m1,m2,...\n". The caller has checked every text.
void AppendGroupLine(const std::string& name, uint32_t gid,
                     const std::vector<const std::string*>& members, std::string* out);

// Appends "name:x:uid:gid::home/name:shell\n"; `home_base` without a
// trailing slash.
void AppendPasswdLine(const std::string& name, uint32_t uid, uint32_t gid,
                      const std::string& home_base, const std::string& shell, std::string* out);

}  // namespace kova::accounts::nss
