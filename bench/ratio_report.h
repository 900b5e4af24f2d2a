// Ratios between benchmarks measured in one run, for comparing our code with GMP on the same
// operands. A reporter wraps the usual display reporter (so --benchmark_format and
// --benchmark_color still work), keeps the real time per iteration of every benchmark, and prints
// one "ours / reference" line per case of each named pair at the end.
//
// Use: register ours as "Family/<args>" and the reference as "OtherFamily/<args>" with the same
// arguments, then
//   int main(int argc, char** argv) {
//     return BenchSupport::RunWithRatios(argc, argv, {{"PowerModPlain", "mpz_powm"}});
//   }
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace BenchSupport {

// Two benchmark families run on the same cases; each case of ours is divided by the same case of
// the reference.
struct RatioPair {
  std::string ours;
  std::string reference;
};

class RatioReporter : public benchmark::BenchmarkReporter {
 public:
  explicit RatioReporter(benchmark::BenchmarkReporter* display) : display_(display) {}

  bool ReportContext(const Context& context) override { return display_->ReportContext(context); }

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred || run.iterations <= 0) continue;
      Timing& timing = Find(timings_[run.run_name.function_name], CaseName(run));
      const double seconds = run.real_accumulated_time / static_cast<double>(run.iterations);
      // Repetitions are averaged here; the mean aggregate serves only when the repetitions
      // themselves are not reported (--benchmark_report_aggregates_only).
      if (run.run_type == Run::RT_Iteration) {
        timing.seconds += seconds;
        ++timing.count;
      } else if (run.aggregate_name == "mean" && run.aggregate_unit == benchmark::kTime) {
        timing.reportedMean = seconds;
      }
    }
    display_->ReportRuns(runs);
  }

  void Finalize() override { display_->Finalize(); }

  // Cases that only one family of a pair measured (filtered out, say) are left out.
  void PrintRatios(const std::vector<RatioPair>& pairs, std::ostream& out) const {
    out << "\nReal time ratios, ours / reference (below 1: ours is faster)\n";
    char line[256];
    std::snprintf(line, sizeof line, "%-36s %-12s %14s %14s %10s\n", "pair", "case", "ours us",
                  "reference us", "ratio");
    out << line;
    for (const RatioPair& pair : pairs) {
      const auto ours = timings_.find(pair.ours);
      const auto reference = timings_.find(pair.reference);
      if (ours == timings_.end() || reference == timings_.end()) continue;
      const std::string label = pair.ours + " / " + pair.reference;
      for (const auto& [caseName, ourTiming] : ours->second) {
        const Timing* match = nullptr;
        for (const auto& [otherName, otherTiming] : reference->second) {
          if (otherName == caseName) match = &otherTiming;
        }
        if (match == nullptr || !ourTiming.Known() || !match->Known()) continue;
        const double oursSeconds = ourTiming.Mean();
        const double referenceSeconds = match->Mean();
        std::snprintf(line, sizeof line, "%-36s %-12s %14.3f %14.3f %10.2f\n", label.c_str(),
                      caseName.c_str(), oursSeconds * 1e6, referenceSeconds * 1e6,
                      oursSeconds / referenceSeconds);
        out << line;
      }
    }
  }

 private:
  struct Timing {
    double seconds = 0;
    int count = 0;
    double reportedMean = -1;
    bool Known() const { return count > 0 || reportedMean >= 0; }
    double Mean() const { return count > 0 ? seconds / count : reportedMean; }
  };
  // Cases of one family in the order they ran.
  using Cases = std::vector<std::pair<std::string, Timing>>;

  static Timing& Find(Cases& cases, const std::string& caseName) {
    for (auto& [name, timing] : cases) {
      if (name == caseName) return timing;
    }
    return cases.emplace_back(caseName, Timing{}).second;
  }

  // The name without its family: "7" for "PowerMod/7", "" for a benchmark without arguments.
  static std::string CaseName(const Run& run) {
    benchmark::BenchmarkName name = run.run_name;
    name.function_name.clear();
    std::string text = name.str();
    if (!text.empty() && text.front() == '/') text.erase(0, 1);
    return text;
  }

  benchmark::BenchmarkReporter* display_;
  std::map<std::string, Cases> timings_;
};

// Runs the benchmarks selected on the command line, then prints the ratio table.
inline int RunWithRatios(int argc, char** argv, const std::vector<RatioPair>& pairs) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter(benchmark::CreateDefaultDisplayReporter());
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios(pairs, reporter.GetOutputStream());
  benchmark::Shutdown();
  return 0;
}

}  // namespace BenchSupport
