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

}  // namespace BenchSupport
