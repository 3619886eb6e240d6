/*
 * Turns the account library's current error state into an answer code. Call it right after the
 * failed call, since a later library call may replace that state.
 */
#include "ErrorCodes.h"

#include "kova/klib_error.h"

int TranslateError() {
  switch (KLIBCErrGet()) {
    case KLIB_ERR_STORE:
      return kGroupStoreError;
    case KLIB_ERR_LOCK:
      return kGroupLockFailed;
    case KLIB_ERR_BAD_NAME:
      return kGroupBadName;
    case KLIB_ERR_EXISTS:
      return kGroupNameInUse;
    case KLIB_ERR_NOT_FOUND:
      return kGroupNotFound;
    case KLIB_ERR_LIMIT:
      return kGroupLimit;
    case KLIB_ERR_LAST_ADMIN:
      return kGroupLastAdmin;
    case KLIB_ERR_RESERVED:
      return kGroupReservedName;
    default:
      return kGroupUnknown;
  }
}
