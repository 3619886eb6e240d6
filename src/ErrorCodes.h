// The codes both handlers answer with, and the one translation of the
// account library's error state into them.
#pragma once

enum GroupErrorCode {
  kGroupOk = 3200,
  kGroupBadParam = 3201,
  kGroupLockFailed = 3202,
  kGroupNotReady = 3203,
  kGroupNotFound = 3205,
  kGroupNameInUse = 3206,
  kGroupReservedName = 3207,
  kGroupBadName = 3208,
  kGroupLimit = 3209,
  kGroupLastAdmin = 3210,
  kGroupStoreError = 3211,
  kGroupNotDone = 3212,
  kGroupNotLocal = 3213,
  kGroupLdapNotBound = 3214,
  kGroupDomainNotJoined = 3215,
  kGroupUsersFixed = 3216,
  kGroupTooManyAdmins = 3217,
  kGroupUnknown = 3299,
};

// The code for the library's current error (KLIBCErrGet()); 3299 for one
// without its own code.
int TranslateError();
