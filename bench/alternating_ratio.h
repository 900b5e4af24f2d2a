// Ratios that hold still on a shared machine. Timing each side in its own stretch lets a
// neighbour's load land on one side only; here ours and the reference run in short alternating
// rounds on the same operands, each round gives one ratio, and the benchmark reports the median of
// those ratios with its quartiles.
//
// Use, inside a benchmark registered with ->UseManualTime()->Iterations(rounds):
//   BenchSupport::AlternateRounds(state, [&] { ours(); }, [&] { reference(); });
// Each iteration is one round: a batch of calls of one side, then the same number of the other
// (which side goes first alternates). The counters ratio, ratio_q1 and ratio_q3 are ours /
// reference (below 1: ours is faster); the reported time is ours per call.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace BenchSupport {

template <typename F>
double SecondsFor(F& f, std::int64_t calls) {
  const auto start = std::chrono::steady_clock::now();
  for (std::int64_t i = 0; i < calls; ++i) f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The value at fraction q of the sorted values, interpolated.
inline double Quantile(std::vector<double> values, double q) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const double position = q * static_cast<double>(values.size() - 1);
  const auto low = static_cast<std::size_t>(position);
  const std::size_t high = std::min(low + 1, values.size() - 1);
  return values[low] + (values[high] - values[low]) * (position - static_cast<double>(low));
}

// roundSeconds: how long one side of a round should take at least; a round is short enough that
// a neighbour's load usually lands on both sides of it.
template <typename Ours, typename Reference>
void AlternateRounds(benchmark::State& state, Ours&& ours, Reference&& reference,
                     double roundSeconds = 0.005) {
  // Warm both sides, then find the batch size that takes roundSeconds.
  ours();
  reference();
  std::int64_t calls = 1;
  while (calls < (std::int64_t{1} << 40) && SecondsFor(ours, calls) < roundSeconds) calls *= 2;

  std::vector<double> ratios;
  double oursSeconds = 0;
  bool oursFirst = true;
  for (auto _ : state) {
    double mine = 0;
    double theirs = 0;
    if (oursFirst) {
      mine = SecondsFor(ours, calls);
      theirs = SecondsFor(reference, calls);
    } else {
      theirs = SecondsFor(reference, calls);
      mine = SecondsFor(ours, calls);
    }
    oursFirst = !oursFirst;
    ratios.push_back(mine / theirs);
    oursSeconds += mine;
    state.SetIterationTime(mine / static_cast<double>(calls));
  }
  state.counters["ratio"] = Quantile(ratios, 0.5);
  state.counters["ratio_q1"] = Quantile(ratios, 0.25);
  state.counters["ratio_q3"] = Quantile(ratios, 0.75);
  state.counters["calls_per_round"] = static_cast<double>(calls);
  benchmark::DoNotOptimize(oursSeconds);
}

// Wraps the usual display reporter (so --benchmark_format and --benchmark_color still work) and
// keeps every run's counters, and its real time per iteration as "seconds", for the tables a
// benchmark prints at the end. A run is named as it is shown: "Family/args".
class CounterKeeper : public benchmark::BenchmarkReporter {
 public:
  explicit CounterKeeper(benchmark::BenchmarkReporter* display) : display_(display) {}
  bool ReportContext(const Context& context) override { return display_->ReportContext(context); }
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred || run.iterations <= 0 || run.run_type != Run::RT_Iteration) continue;
      std::string name = run.run_name.function_name;
      if (!run.run_name.args.empty()) name += "/" + run.run_name.args;
      auto& kept = counters_[name];
      for (const auto& [counter, value] : run.counters) kept[counter] = value.value;
      kept["seconds"] = run.real_accumulated_time / static_cast<double>(run.iterations);
    }
    display_->ReportRuns(runs);
  }
  void Finalize() override { display_->Finalize(); }

  bool Has(const std::string& run) const { return counters_.count(run) != 0; }
  // 0 for a run or counter that was not kept.
  double Get(const std::string& run, const std::string& counter) const {
    const auto found = counters_.find(run);
    if (found == counters_.end()) return 0;
    const auto value = found->second.find(counter);
    return value == found->second.end() ? 0 : value->second;
  }

 private:
  benchmark::BenchmarkReporter* display_;
  std::map<std::string, std::map<std::string, double>> counters_;
};

}  // namespace BenchSupport
