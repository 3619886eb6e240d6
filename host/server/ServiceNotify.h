// Service readiness through libsystemd: sd_notify(0, "READY=1") and the like
// tell a Type=notify unit what the host is doing; without NOTIFY_SOCKET they
// do nothing.
#pragma once

#if __has_include(<systemd/sd-daemon.h>)
#include <systemd/sd-daemon.h>
#else
// libsystemd's call as sd-daemon.h declares it, for a machine that has the
// library but not its -dev package.
extern "C" int sd_notify(int unset_environment, const char* state);
#endif
