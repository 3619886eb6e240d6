// Logging of the module: syslog with a constant format that starts with the
// source path and line. Outside text only ever goes in as an argument.
#pragma once

#include "kova/common/LogLine.h"
#include "kova/klib_error.h"

// Names and descriptions in the arguments reach the log with their control
// characters escaped.
#define KOVA_LOG(priority, source, format, ...) \
  ::kova::LogLine((priority), "%s:%d " format, (source), __LINE__, ##__VA_ARGS__)

// The module's source paths as its log lines name them.
#define KOVA_SRC_GROUP "src/Group"
#define KOVA_SRC_EXTRA_ADMIN "src/ExtraAdmin"
#define KOVA_SRC_PARAM_CHECKER "src/ParamChecker"
