// What libkovaaccounts.so exports: the platform's C interface (KLIB*, KOVA*,
// KovaConf) and the C++ entry points of include/kova/accounts/. The build
// includes this header first in every library source and compiles the rest
// with hidden visibility, so a function is exported exactly when one of these
// headers declares it and libkovaaccounts.map lets it through.
//
// A new platform or public header is added here; a new public C++ function
// also gets a line in libkovaaccounts.map.
#pragma once

#pragma GCC visibility push(default)
#include "kova/account.h"
#include "kova/accounts/Admin.h"
#include "kova/accounts/Setup.h"
#include "kova/klib_error.h"
#include "kova/klib_file.h"
#include "kova/klib_string.h"
#include "kova/klib_szlist.h"
#include "kova/ldap.h"
#include "kova/service.h"
#include "kova/wins.h"
#pragma GCC visibility pop
