// A console reporter that also keeps each run's real time per iteration and,
// at the end, prints every benchmark beside its floor as a ratio. A floor is
// the benchmark of the same name with "_Floor" after the case name
// ("List/1000" and "List_Floor/1000").
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace kova::bench {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred || run.iterations == 0 || run.run_type != Run::RT_Iteration)
        continue;
      const std::string name = run.run_name.str();
      if (seconds_.count(name) == 0) order_.push_back(name);
      seconds_[name] = run.real_accumulated_time / static_cast<double>(run.iterations);
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // The pairs in the order they ran: time, floor time, ratio.
  void PrintRatios() const {
    std::printf("\n%-36s %14s %14s %9s\n", "case", "module", "floor", "ratio");
    for (const std::string& name : order_) {
      const size_t slash = name.find('/');
      const std::string family = name.substr(0, slash);
      if (family.size() > 6 && family.compare(family.size() - 6, 6, "_Floor") == 0) continue;
      const std::string rest = slash == std::string::npos ? "" : name.substr(slash);
      auto floor = seconds_.find(family + "_Floor" + rest);
      const double t = seconds_.at(name);
      if (floor == seconds_.end()) {
        std::printf("%-36s %14s %14s %9s\n", name.c_str(), Micro(t).c_str(), "-", "-");
        continue;
      }
      std::printf("%-36s %14s %14s %8.2fx\n", name.c_str(), Micro(t).c_str(),
                  Micro(floor->second).c_str(), t / floor->second);
    }
  }

 private:
  static std::string Micro(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f us", seconds * 1e6);
    return text;
  }

  std::vector<std::string> order_;
  std::map<std::string, double> seconds_;
};

// A benchmark program's main: runs the benchmarks the arguments choose,
// then prints the ratios.
//   int main(int argc, char** argv) { return kova::bench::RunWithRatios(argc, argv); }
inline int RunWithRatios(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}

}  // namespace kova::bench
