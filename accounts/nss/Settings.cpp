#include "nss/Settings.h"

#include <sys/stat.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <string_view>

#include "config/ConfigKeys.h"
#include "kova/klib_error.h"

namespace kova::accounts::nss {

namespace {

// The stored "nss.*" keys, read with one statement for the whole export
// rather than one per key: on a server store each is a round trip.
using Stored = std::map<std::string, std::string, std::less<>>;

Status ReadStored(Session* db, Stored* out) {
  out->clear();
  Stmt s;
  // Byte order: '/' follows '.', so this is every key that begins "nss.".
  KOVA_TRY(Prepare(db, "SELECT key, value FROM config WHERE key >= 'nss.' AND key < 'nss/'", &s));
  for (bool row = true;;) {
    KOVA_TRY(Step(s.get(), &row));
    if (!row) return Status::Ok();
    (*out)[ColumnText(s.get(), 0)] = ColumnText(s.get(), 1);
  }
}

// The value in force: stored, else the table's default.
Status Text(const Stored& stored, const char* key, std::string* out) {
  auto it = stored.find(std::string_view(key));
  *out = it != stored.end() ? it->second : ConfigDefault(key);
  return Status::Ok();
}

// The value in force, judged by the key's kind as `config set` judges it
// (an import may have stored anything).
Status Judged(const Stored& stored, const char* key, std::string* out) {
  KOVA_TRY(Text(stored, key, out));
  return CheckConfigValue(key, *out);
}

Status Refused(const char* key, const std::string& value, const char* why) {
  return KOVA_FAIL(KLIB_ERR_PARAM, std::string(key) + ": \"" + value + "\" " + why);
}

// An absolute path; "" only where `may_be_empty` (the export off).
Status Path(const Stored& stored, const char* key, bool may_be_empty, std::string* out) {
  KOVA_TRY(Text(stored, key, out));
  if (out->empty() && may_be_empty) return Status::Ok();
  return CheckConfigValue(key, *out);
}

Status Id(const Stored& stored, const char* key, uint32_t* out) {
  std::string text;
  KOVA_TRY(Judged(stored, key, &text));
  *out = static_cast<uint32_t>(std::strtoul(text.c_str(), nullptr, 10));
  return Status::Ok();
}

Status Flag(const Stored& stored, const char* key, bool* out) {
  std::string text;
  KOVA_TRY(Judged(stored, key, &text));
  *out = text == "true";
  return Status::Ok();
}

// Same path, or the same file reached another way.
bool SameFile(const std::string& a, const std::string& b) {
  if (a == b) return true;
  struct stat sa, sb;
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

Status Range(const char* min_key, uint32_t min, uint32_t max) {
  if (min > max)
    return KOVA_FAIL(KLIB_ERR_PARAM, std::string(min_key) + " is above its maximum");
  return Status::Ok();
}

}  // namespace

Status ReadGidSettings(Session* db, std::string* group_file, std::string* system_group_file) {
  Stored stored;
  KOVA_TRY(ReadStored(db, &stored));
  KOVA_TRY(Text(stored, "nss.group_file", group_file));
  return Text(stored, "nss.system_group_file", system_group_file);
}

Status ReadSettings(Session* db, Settings* out) {
  Stored stored;
  KOVA_TRY(ReadStored(db, &stored));
  Settings s;
  KOVA_TRY(Path(stored, "nss.group_file", true, &s.group_file));
  KOVA_TRY(Path(stored, "nss.system_group_file", false, &s.system_group_file));
  KOVA_TRY(Id(stored, "nss.gid_min", &s.gid_min));
  KOVA_TRY(Id(stored, "nss.gid_max", &s.gid_max));
  KOVA_TRY(Range("nss.gid_min", s.gid_min, s.gid_max));
  KOVA_TRY(Flag(stored, "nss.users", &s.users));
  if (s.on() && SameFile(s.group_file, s.system_group_file))
    return Refused("nss.group_file", s.group_file, "is the machine's own group file");
  if (s.users) {
    KOVA_TRY(Path(stored, "nss.passwd_file", false, &s.passwd_file));
    KOVA_TRY(Path(stored, "nss.system_passwd_file", false, &s.system_passwd_file));
    KOVA_TRY(Id(stored, "nss.uid_min", &s.uid_min));
    KOVA_TRY(Id(stored, "nss.uid_max", &s.uid_max));
    KOVA_TRY(Range("nss.uid_min", s.uid_min, s.uid_max));
    KOVA_TRY(Id(stored, "nss.user_gid", &s.user_gid));
    KOVA_TRY(Path(stored, "nss.home", false, &s.home_base));
    while (s.home_base.size() > 1 && s.home_base.back() == '/') s.home_base.pop_back();
    KOVA_TRY(Path(stored, "nss.shell", false, &s.shell));
    for (const std::string* own : {&s.system_passwd_file, &s.system_group_file, &s.group_file})
      if (SameFile(s.passwd_file, *own))
        return Refused("nss.passwd_file", s.passwd_file, "is already another file of the export");
    if (s.home_base.find(':') != std::string::npos)
      return Refused("nss.home", s.home_base, "holds a colon");
    if (s.shell.find(':') != std::string::npos)
      return Refused("nss.shell", s.shell, "holds a colon");
  }
  *out = std::move(s);
  return Status::Ok();
}

}  // namespace kova::accounts::nss
