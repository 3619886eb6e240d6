// The commands of kova-accounts beyond init, import and export. Each runs on
// the store in force (kova::accounts::Setup) with the words after its name,
// writes its output to standard output, and returns the tool's exit status
// (0 done, 1 the store failed, 2 bad usage or refused input) with a one-line
// reason in *error when not 0.
#pragma once

#include <string>
#include <vector>

namespace kova::cli {

inline constexpr int kStoreFailed = 1;
inline constexpr int kBadInput = 2;

// events [--since TIME] [--limit N] [--json]
int EventsCommand(const std::vector<std::string>& args, std::string* error);

}  // namespace kova::cli
