// The real lookup path: a group created over HTTP is seen by getent, id and
// chgrp through libnss-extrausers, in a private mount namespace where the
// export folder lies over /var/lib/extrausers and test files over
// /etc/nsswitch.conf, /etc/group and /etc/passwd. Skipped where mount
// namespaces or libnss-extrausers are not available.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <iostream>
#include <map>
#include <sstream>
#include <string>

#include "Host.h"
#include "MountNamespace.h"
#include "NssFiles.h"
#include "OwnGroups.h"
#include "TempStore.h"

namespace kova::test {
namespace {

using workload::kGroupApi;
using workload::kMemberApi;

// Runs one scenario from end to end: a host on a temporary store is told over HTTP to create a
// group and add two members, and a shell script in a private mount namespace then asks the system
// tools about them. The HTTP calls come first because the tools read the files that the host is
// configured to write. The script prints titled sections, which Sections splits so that each
// tool's output can be compared on its own.
constexpr const char* kExtrausers = "/var/lib/extrausers";

// Output sections "== title" of the script, by title.
std::map<std::string, std::string> Sections(const std::string& out) {
  std::map<std::string, std::string> s;
  std::istringstream in(out);
  std::string line, title;
  while (std::getline(in, line)) {
    // Searching backwards from position 0 can only match at the start, so this is a prefix test:
    // "== chgrp" opens the section "chgrp". A title with no output after it gets no entry, and
    // looking it up later gives an empty string.
    if (line.rfind("== ", 0) == 0)
      title = line.substr(3);
    else
      s[title] += line + "\n";
  }
  return s;
}

TEST(NssLookup, GetentSeesTheGroupCreatedOverHttp) {
  const std::string why = WhyNoMountNamespace();
  if (!why.empty()) GTEST_SKIP() << "lookup through NSS not tested: " << why;
  // Loaded only to learn whether the module can be found, then closed again; the lookups happen in
  // the tools that the script starts.
  void* module = dlopen("libnss_extrausers.so.2", RTLD_LAZY);
  if (!module) GTEST_SKIP() << "lookup through NSS not tested: libnss-extrausers is not installed";
  dlclose(module);

  TempDir dir;
  const std::string out = dir.Join("out"), varlib = dir.Join("varlib");
  mkdir(out.c_str(), 0755);
  mkdir(varlib.c_str(), 0755);
  mkdir((varlib + "/extrausers").c_str(), 0755);
  // These system files know neither ann, bob nor engineering, so any of them that the script finds
  // must have come from the extrausers source.
  WriteText(dir.Join("group"), "root:x:0:\nusers:x:100:\nnogroup:x:65534:\n");
  WriteText(dir.Join("passwd"), "root:x:0:0:root:/root:/bin/sh\n");
  WriteText(dir.Join("nsswitch.conf"), "passwd: files extrausers\ngroup: files extrausers\n");
  const std::string file = dir.Join("shared-file");
  WriteText(file, "data\n");

  Json::Value f = ParseJson(kInitFixture);
  // The host writes to the temporary folder, while the tools read the same files under kExtrausers
  // once the folder is mounted there.
  f["config"]["nss.group_file"] = out + "/group";
  f["config"]["nss.system_group_file"] = dir.Join("group");
  f["config"]["nss.users"] = "true";
  f["config"]["nss.passwd_file"] = out + "/passwd";
  f["config"]["nss.system_passwd_file"] = dir.Join("passwd");
  f["users"].append(ParseJson(R"({"name": "ann", "uid": 1001})"));
  f["users"].append(ParseJson(R"({"name": "bob", "uid": 1002})"));
  TempStore store(f.toStyledString());
  Host host(store);

  Json::Value created = host.Call(kGroupApi, "create", ParseJson(R"({"name": "engineering"})"));
  ASSERT_TRUE(Succeeded(created)) << created.toStyledString();
  const std::string gid = std::to_string(created["data"]["gid"].asUInt());
  ASSERT_TRUE(Succeeded(
      host.Call(kMemberApi, "add", ParseJson(R"({"group": "engineering", "name": ["ann", "bob"]})"))));

  std::vector<BindMount> mounts;
  struct stat st;
  if (stat(kExtrausers, &st) == 0) {
    mounts.push_back({out, kExtrausers});
  } else {
    // No folder to mount over: a private /var/lib that holds one.
    mounts.push_back({varlib, "/var/lib"});
    // This has to follow the mount above: the target exists only once varlib, with its empty
    // extrausers folder, covers /var/lib.
    mounts.push_back({out, kExtrausers});
  }
  mounts.push_back({dir.Join("nsswitch.conf"), "/etc/nsswitch.conf"});
  mounts.push_back({dir.Join("group"), "/etc/group"});
  mounts.push_back({dir.Join("passwd"), "/etc/passwd"});
  // The stat runs only if chgrp succeeded. The last echo records the failure of getent and lets
  // the script itself end with 0, as the status check below requires.
  const std::string script =
      "echo '== getent group engineering'; getent group engineering\n"
      "echo '== getent group " + gid + "'; getent group " + gid + "\n"
      "echo '== id -Gn ann'; id -Gn ann\n"
      "echo '== chgrp'; chgrp engineering " + ShellQuoted(file) + " && stat -c '%G %g' " +
      ShellQuoted(file) + "\n"
      "echo '== getent group nosuch'; getent group nosuch; echo \"status $?\"\n";
  CliResult r = RunWithMounts(mounts, script);
  std::cout << r.out;
  ASSERT_EQ(r.status, 0) << r.err;
  std::map<std::string, std::string> s = Sections(r.out);
  const std::string line = "engineering:x:" + gid + ":ann,bob\n";
  EXPECT_EQ(s["getent group engineering"], line);
  EXPECT_EQ(s["getent group " + gid], line);
  // id prints the primary group first, then the groups that list ann as a member.
  EXPECT_EQ(s["id -Gn ann"], "users engineering\n");
  EXPECT_EQ(s["chgrp"], "engineering " + gid + "\n");
  // getent exits with 2 when a key is not found.
  EXPECT_EQ(s["getent group nosuch"], "status 2\n");
}

}  // namespace
}  // namespace kova::test
