// The one report of every benchmark that ends with a table: it wraps the usual display reporter
// (so --benchmark_format and --benchmark_color still work) and keeps every run's counters, and its
// real time per iteration as "seconds", in the order the runs came. A run is named as it is shown:
// "Family/args".
//
// Use:
//   int main(int argc, char** argv) {
//     return BenchSupport::RunWithReport(argc, argv, Register, PrintTable);
//   }
// where Register() registers the benchmarks (after the command line is read, so it may look at
// the filter) and PrintTable(const RunReport&, std::FILE*) prints the closing table.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <iostream>
#include <map>
#include <string>
#include <vector>

namespace BenchSupport {

class RunReport : public benchmark::BenchmarkReporter {
 public:
  explicit RunReport(benchmark::BenchmarkReporter* display) : display_(display) {}
  bool ReportContext(const Context& context) override { return display_->ReportContext(context); }
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred || run.iterations <= 0 || run.run_type != Run::RT_Iteration) continue;
      std::string name = run.run_name.function_name;
      if (!run.run_name.args.empty()) name += "/" + run.run_name.args;
      if (!Has(name)) names_.push_back(name);
      auto& kept = counters_[name];
      for (const auto& [counter, value] : run.counters) kept[counter] = value.value;
      kept["seconds"] = run.real_accumulated_time / static_cast<double>(run.iterations);
    }
    display_->ReportRuns(runs);
  }
  void Finalize() override { display_->Finalize(); }

  // The kept runs in the order they ran.
  const std::vector<std::string>& Names() const { return names_; }
  bool Has(const std::string& run) const { return counters_.count(run) != 0; }
  // 0 for a run or counter that was not kept.
  double Get(const std::string& run, const std::string& counter) const {
    const auto found = counters_.find(run);
    if (found == counters_.end()) return 0;
    const auto value = found->second.find(counter);
    return value == found->second.end() ? 0 : value->second;
  }

  // An alternating run's ratio as "median [q1 q3]"; "-" for a run that was not kept.
  std::string RatioText(const std::string& run) const {
    if (!Has(run)) return "-";
    char text[64];
    std::snprintf(text, sizeof text, "%.2f [%.2f %.2f]", Get(run, "ratio"), Get(run, "ratio_q1"),
                  Get(run, "ratio_q3"));
    return text;
  }

 private:
  benchmark::BenchmarkReporter* display_;
  std::vector<std::string> names_;
  std::map<std::string, std::map<std::string, double>> counters_;
};

// Registers, runs the benchmarks selected on the command line through a RunReport, then prints
// the table on standard output after everything the display wrote.
template <typename Register, typename Print>
int RunWithReport(int argc, char** argv, Register&& registerBenchmarks, Print&& printTable) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  registerBenchmarks();
  RunReport report(benchmark::CreateDefaultDisplayReporter());
  benchmark::RunSpecifiedBenchmarks(&report);
  std::cout.flush();
  std::fflush(stdout);
  printTable(report, stdout);
  benchmark::Shutdown();
  return 0;
}

// The closing table of benchmarks that each time ours against a reference in alternating rounds:
// one line per run with the median and quartiles of ours / reference.
inline void PrintRatios(const RunReport& report, std::FILE* out, const char* reference) {
  std::fprintf(out, "\nours / %s per round (below 1: ours is faster)\n", reference);
  std::fprintf(out, "%-28s %8s %8s %8s\n", "benchmark", "q1", "median", "q3");
  for (const std::string& name : report.Names()) {
    if (!report.Has(name) || report.Get(name, "ratio") <= 0) continue;
    std::fprintf(out, "%-28s %8.3f %8.3f %8.3f\n", name.c_str(), report.Get(name, "ratio_q1"),
                 report.Get(name, "ratio"), report.Get(name, "ratio_q3"));
  }
}

}  // namespace BenchSupport
