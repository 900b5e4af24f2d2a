// What the way an output reaches the disk costs a whole file: encryption and decryption of 1 MiB
// and 64 MiB under a 200-digit key, in alternating rounds on the same files. The files live below
// the working directory, so the figures are those of the disk the benchmark runs on.
//
// FlushCost: closed as the program closes (the output and its folder flushed) against the same
// close without the flush. RenameCost: the output written under a temporary name and renamed into
// place at the close, as the program does, against the old way, the existing output deleted and
// created anew under its name before the first byte; both flushed.
//
// ratio: ours / the other whole-file time; <side>_ms: the median whole file of each side;
// close_<side>_ms: the median close of the output alone (its last buffer written out, the flush,
// the rename); output_<side>_ms: the median of its open and close together (the old file's removal
// included), which the block loops' noise leaves alone. The output is replaced in every call, as
// after a Y to "exists, delete?". The block loops run on every processor the benchmark may use.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "alternating_ratio.h"
#include "whole_file.h"

namespace {

using namespace BenchSupport;

constexpr int kDigits = 200;

// One input per size in MiB, its encryption, and the outputs.
struct Sample {
  explicit Sample(std::size_t mebibytes) : dir("quorvanel-bench-XXXXXX") {
    data = SomeBytes(mebibytes * kMiB, 1);
    WriteWhole(dir / "IN.BIN", data);
  }
  Directory dir;
  std::string data;
};

Sample& SampleOf(std::size_t mebibytes) {
  static std::map<std::size_t, Sample> samples;
  const auto found = samples.find(mebibytes);
  if (found != samples.end()) return found->second;
  return samples.try_emplace(mebibytes, mebibytes).first->second;
}

double Since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// How long the last close of an output took.
double closeSeconds = 0;

template <CloseFunction kClose>
bool TimedClose(Shell::FileRecord& f) {
  const auto start = std::chrono::steady_clock::now();
  const bool closed = kClose(f);
  closeSeconds = Since(start);
  return closed;
}

// One side of a comparison: how the output is opened and closed.
struct Side {
  CloseFunction close;
  OutputPath path;
};

enum class Compared { kFlush, kRename };

template <bool kDecrypt, Compared kCompared>
void OutputCost(benchmark::State& state) {
  const GmpFormat::Key& key = KeyOf(kDigits);
  Sample& sample = SampleOf(static_cast<std::size_t>(state.range(0)));
  const std::string input = sample.dir / "IN.BIN";
  const std::string encrypted = sample.dir / "IN.ENC";
  const std::string output = sample.dir / (kDecrypt ? "OUT.BIN" : "OUT.ENC");
  bool ok = !kDecrypt || ProgramEncrypt(key, input, encrypted);
  const bool flush = kCompared == Compared::kFlush;
  const Side ours{TimedClose<kFlushed>, OutputPath::kRenamed};
  const Side other{flush ? TimedClose<kUnflushed> : TimedClose<kFlushed>,
                   flush ? OutputPath::kRenamed : OutputPath::kRecreated};
  struct Times {
    std::vector<double> whole;
    std::vector<double> close;
    std::vector<double> output;
  };
  Times oursTimes;
  Times otherTimes;
  const auto timed = [&](const Side& side, Times& times) {
    const auto start = std::chrono::steady_clock::now();
    ok = (kDecrypt ? ProgramDecrypt(key, encrypted, output, side.close, side.path)
                   : ProgramEncrypt(key, input, output, side.close, side.path)) &&
         ok;
    times.whole.push_back(Since(start));
    times.close.push_back(closeSeconds);
    times.output.push_back(openOutputSeconds + closeSeconds);
  };
  AlternateRounds(
      state, [&] { timed(ours, oursTimes); }, [&] { timed(other, otherTimes); });
  const auto ms = [](const std::vector<double>& seconds) { return Quantile(seconds, 0.5) * 1000; };
  const std::string oursName = flush ? "flushed" : "renamed";
  const std::string otherName = flush ? "unflushed" : "recreated";
  state.counters[oursName + "_ms"] = ms(oursTimes.whole);
  state.counters[otherName + "_ms"] = ms(otherTimes.whole);
  state.counters["close_" + oursName + "_ms"] = ms(oursTimes.close);
  state.counters["close_" + otherName + "_ms"] = ms(otherTimes.close);
  state.counters["output_" + oursName + "_ms"] = ms(oursTimes.output);
  state.counters["output_" + otherName + "_ms"] = ms(otherTimes.output);
  if (!ok) state.SkipWithError("a file operation failed");
  if (kDecrypt && ReadWhole(output) != sample.data) state.SkipWithError("decrypted bytes differ");
  // Decoding 64 MiB with GMP would take minutes: the size, and the decryption's round trip of the
  // same encryption, tell enough.
  const std::size_t stream = input.size() + 1 + 4 + sample.data.size() + 1;
  const std::size_t expected = GmpFormat::kHeaderStart.size() + kKeyName.size() + 1 +
                               GmpFormat::BlockCount(key, stream) * key.CipherBlockSize();
  if (!kDecrypt && std::filesystem::file_size(output) != expected) {
    state.SkipWithError("the encrypted file has the wrong size");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * sample.data.size()));
}

// Sizes in MiB, each with its number of rounds: few for 64 MiB, which takes seconds a call even on
// all processors.
void FlushCases(benchmark::internal::Benchmark* b) {
  b->UseManualTime()->Unit(benchmark::kMillisecond);
}

template <bool kDecrypt>
void FlushCost(benchmark::State& state) {
  OutputCost<kDecrypt, Compared::kFlush>(state);
}

template <bool kDecrypt>
void RenameCost(benchmark::State& state) {
  OutputCost<kDecrypt, Compared::kRename>(state);
}

}  // namespace

BENCHMARK(FlushCost<false>)->Name("EncryptFlushCost")->Arg(1)->Iterations(31)->Apply(FlushCases);
BENCHMARK(FlushCost<false>)->Name("EncryptFlushCost")->Arg(64)->Iterations(5)->Apply(FlushCases);
BENCHMARK(FlushCost<true>)->Name("DecryptFlushCost")->Arg(1)->Iterations(31)->Apply(FlushCases);
BENCHMARK(FlushCost<true>)->Name("DecryptFlushCost")->Arg(64)->Iterations(5)->Apply(FlushCases);
BENCHMARK(RenameCost<false>)->Name("EncryptRenameCost")->Arg(1)->Iterations(31)->Apply(FlushCases);
BENCHMARK(RenameCost<false>)->Name("EncryptRenameCost")->Arg(64)->Iterations(5)->Apply(FlushCases);
BENCHMARK(RenameCost<true>)->Name("DecryptRenameCost")->Arg(1)->Iterations(31)->Apply(FlushCases);
BENCHMARK(RenameCost<true>)->Name("DecryptRenameCost")->Arg(64)->Iterations(5)->Apply(FlushCases);

BENCHMARK_MAIN();
