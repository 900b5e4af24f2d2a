// What the flush to stable storage costs a whole file: encryption and decryption of 1 MiB and
// 64 MiB under a 200-digit key, closed as the program closes (the output and its folder flushed)
// against the same close without the flush, in alternating rounds on the same files. The files
// live below the working directory, so the figures are those of the disk the benchmark runs on.
//
// ratio: flushed / unflushed whole-file time; flushed_ms and unflushed_ms: the median whole file
// of each; close_flushed_ms and close_unflushed_ms: the median close of the output alone (its last
// buffer written out, and the flush), which the block loops' noise leaves alone. The output is
// replaced in every call, as after a Y to "exists, delete?". The block loops run on every processor
// the benchmark may use.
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
    data = RandomBytes(mebibytes * kMiB, 1);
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
void TimedClose(FileSystem::FileRecord& f) {
  const auto start = std::chrono::steady_clock::now();
  kClose(f);
  closeSeconds = Since(start);
}

template <bool kDecrypt>
void FlushCost(benchmark::State& state) {
  const GmpFormat::Key& key = KeyOf(kDigits);
  Sample& sample = SampleOf(static_cast<std::size_t>(state.range(0)));
  const std::string input = sample.dir / "IN.BIN";
  const std::string encrypted = sample.dir / "IN.ENC";
  const std::string output = sample.dir / (kDecrypt ? "OUT.BIN" : "OUT.ENC");
  bool ok = !kDecrypt || ProgramEncrypt(key, input, encrypted);
  struct Times {
    std::vector<double> whole;
    std::vector<double> close;
  };
  Times flushed;
  Times unflushed;
  const auto timed = [&](CloseFunction close, Times& times) {
    const auto start = std::chrono::steady_clock::now();
    ok = (kDecrypt ? ProgramDecrypt(key, encrypted, output, close)
                   : ProgramEncrypt(key, input, output, close)) &&
         ok;
    times.whole.push_back(Since(start));
    times.close.push_back(closeSeconds);
  };
  AlternateRounds(
      state, [&] { timed(TimedClose<kFlushed>, flushed); },
      [&] { timed(TimedClose<kUnflushed>, unflushed); });
  const auto ms = [](const std::vector<double>& seconds) { return Quantile(seconds, 0.5) * 1000; };
  state.counters["flushed_ms"] = ms(flushed.whole);
  state.counters["unflushed_ms"] = ms(unflushed.whole);
  state.counters["close_flushed_ms"] = ms(flushed.close);
  state.counters["close_unflushed_ms"] = ms(unflushed.close);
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

}  // namespace

BENCHMARK(FlushCost<false>)->Name("EncryptFlushCost")->Arg(1)->Iterations(31)->Apply(FlushCases);
BENCHMARK(FlushCost<false>)->Name("EncryptFlushCost")->Arg(64)->Iterations(5)->Apply(FlushCases);
BENCHMARK(FlushCost<true>)->Name("DecryptFlushCost")->Arg(1)->Iterations(31)->Apply(FlushCases);
BENCHMARK(FlushCost<true>)->Name("DecryptFlushCost")->Arg(64)->Iterations(5)->Apply(FlushCases);

BENCHMARK_MAIN();
