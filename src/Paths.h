// The fixed system paths the module reads and locks. The host maps each one
// under its root folder.
#pragma once

// Serialises the group methods and changes of the extra administrators.
inline constexpr const char kGroupLockPath[] = "/tmp/grouplock";
// Taken after the group lock by the methods that read or change members.
inline constexpr const char kUserLockPath[] = "/tmp/userlock";
// Present once the LDAP group cache has been written.
inline constexpr const char kLdapGroupFile[] = "/usr/kova/etc/private/ldap_group";
// Present while the domain directory is rebuilt.
inline constexpr const char kDomainUpdatingFile[] = "/tmp/domain_updating";
// Jobs that rebuild the domain directory; a live one means it is updating.
inline constexpr const char* const kDomainJobFiles[] = {
    "/tmp/domain_list.pid", "/tmp/domain_user.pid", "/tmp/domain_group.pid"};
