// Whole-file encryption and decryption of 1 MiB through the program's block loops, files and all,
// in bytes per second; beside them GMP's mpz_powm doing the same block powers on the same file in
// memory, the yardstick for the ratio table. And what the flush of the output to stable storage
// costs a whole file of 1 MiB and 64 MiB.
//
// The files live in the working directory: the figures are those of the disk the benchmark runs
// on (a /tmp in memory would make every flush free).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <gmp.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "../tests/encryption/gmp_format.h"
#include "alternating_ratio.h"
#include "encryption/decrypt_blocks.h"
#include "encryption/encrypt_blocks.h"
#include "quiet_console.h"
#include "ratio_report.h"
#include "shell/file_system.h"
#include "shell/file_system_internal.h"

namespace {

constexpr std::size_t kFileSize = std::size_t{1} << 20;
const std::string kKeyName = "K.KEY";

using BenchSupport::QuietConsole;

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// An input file of random bytes and the names of the files made from it. The names are relative,
// so that they fit the program's file names wherever the benchmark runs.
struct Sample {
  std::string input;
  std::string encrypted;
  std::string output;
  std::string data;
};

// A directory below the working directory with one sample per size; removed at exit.
struct Workspace {
  Workspace() {
    std::string pattern = "quorvanel-bench-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    dir = pattern;
  }
  ~Workspace() {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }

  const Sample& Of(std::size_t size) {
    const auto found = samples.find(size);
    if (found != samples.end()) return found->second;
    Sample sample;
    const std::string stem = dir + "/" + std::to_string(size >> 10) + "K";
    sample.input = stem + ".BIN";
    sample.encrypted = stem + ".ENC";
    sample.output = stem + ".OUT";
    std::mt19937 random(1);
    sample.data.resize(size);
    for (char& c : sample.data) c = static_cast<char>(random());
    std::ofstream(sample.input, std::ios::binary)
        .write(sample.data.data(), static_cast<std::streamsize>(sample.data.size()));
    return samples.emplace(size, std::move(sample)).first->second;
  }

  std::string dir;
  std::map<std::size_t, Sample> samples;
};

const Sample& SampleOf(std::size_t size) {
  static Workspace workspace;
  return workspace.Of(size);
}

const Sample& Files() { return SampleOf(kFileSize); }

// How the output is closed: as the program does, or without the flush to stable storage.
using CloseFunction = void (*)(FileSystem::FileRecord&);

const GmpFormat::Key& KeyOf(int digits) {
  static std::map<int, GmpFormat::Key> keys;
  const auto found = keys.find(digits);
  if (found != keys.end()) return found->second;
  return keys.emplace(digits, GmpFormat::MakeKey(digits, 1)).first->second;
}

CryptUtilities::KeyNumber ToKeyNumber(const GmpFormat::Integer& x) {
  return x.Words<CryptUtilities::kKeyWords>();
}

template <std::size_t N>
void SetName(std::array<char, N>& name, const std::string& text) {
  name.fill(0);
  text.copy(name.data(), N - 1);
}

// Opens, encrypts and closes as menu E does after its questions; false when a file failed.
bool EncryptOnce(const GmpFormat::Key& key, const Sample& sample = Files(),
                 CloseFunction closeOutput = FileSystem::FileClose) {
  Encrypt::Encryption& s = Encrypt::state;
  SetName(s.inputName, sample.input);
  SetName(s.outputName, sample.encrypted);
  SetName(s.keyName, kKeyName);
  s.modulus = ToKeyNumber(key.n);
  s.exponent = ToKeyNumber(key.e);
  s.plainBlockSize = CryptUtilities::PlainBlockSize(s.modulus);
  s.cipherBlockSize = CryptUtilities::CipherBlockSize(s.modulus);
  FileSystem::FileOpen(s.inputFile, s.inputName, false);
  std::uint16_t high = 0;
  std::uint16_t low = 0;
  FileSystem::FileGetSize(s.inputFile, high, low);
  s.inputLength = (std::uint32_t{high} << 16) | low;
  FileSystem::FileRemove(s.outputName, s.outputFile);
  FileSystem::FileOpen(s.outputFile, s.outputName, true);
  if (s.inputFile.result != 0 || s.outputFile.result != 0) return false;
  Encrypt::WriteHeader();
  Encrypt::EncryptBlocks();
  FileSystem::FileClose(s.inputFile);
  closeOutput(s.outputFile);
  return s.outputFile.result == 0;
}

CryptUtilities::FileName outputName;

// In place of the output dialogue: the fixed output file, replaced.
void OpenBenchOutput() {
  FileSystem::FileRemove(outputName, Decrypt::state.outputFile);
  FileSystem::FileOpen(Decrypt::state.outputFile, outputName, true);
}

// Opens, decrypts and closes as menu D does after the header and the key question.
bool DecryptOnce(const GmpFormat::Key& key, const Sample& sample = Files(),
                 CloseFunction closeOutput = FileSystem::FileClose) {
  Decrypt::Decryption& s = Decrypt::state;
  SetName(s.inputName, sample.encrypted);
  SetName(outputName, sample.output);
  s.modulus = ToKeyNumber(key.n);
  s.exponent = ToKeyNumber(key.d);
  s.plainBlockSize = CryptUtilities::PlainBlockSize(s.modulus);
  s.cipherBlockSize = CryptUtilities::CipherBlockSize(s.modulus);
  s.openOutput = OpenBenchOutput;
  FileSystem::FileOpen(s.inputFile, s.inputName, false);
  if (s.inputFile.result != 0) return false;
  char skipped;
  for (std::size_t i = 0; i < GmpFormat::kHeaderStart.size() + kKeyName.size() + 1; ++i) {
    FileSystem::FileGetByte(s.inputFile, skipped);
  }
  Decrypt::DecryptBlocks();
  FileSystem::FileClose(s.inputFile);
  closeOutput(s.outputFile);
  return s.outputFile.result == 0;
}

void EncryptWholeFile(benchmark::State& state) {
  const GmpFormat::Key& key = KeyOf(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    QuietConsole quiet;
    if (!EncryptOnce(key)) state.SkipWithError("a file operation failed");
  }
  const GmpFormat::Decoded decoded = GmpFormat::Decode(key, ReadWhole(Files().encrypted));
  if (decoded.data != Files().data) state.SkipWithError("the encrypted file does not decode");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileSize));
}

void DecryptWholeFile(benchmark::State& state) {
  const GmpFormat::Key& key = KeyOf(static_cast<int>(state.range(0)));
  {
    QuietConsole quiet;
    if (!EncryptOnce(key)) state.SkipWithError("encrypting the input failed");
  }
  for (auto _ : state) {
    QuietConsole quiet;
    if (!DecryptOnce(key)) state.SkipWithError("a file operation failed");
  }
  if (ReadWhole(Files().output) != Files().data) state.SkipWithError("decrypted bytes differ");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileSize));
}

// The same plain stream (filler aside) and the same number of blocks, powered by mpz_powm.
void GmpEncrypt(benchmark::State& state) {
  const GmpFormat::Key& key = KeyOf(static_cast<int>(state.range(0)));
  const std::string stream = GmpFormat::StreamHead(Files().input, Files().data);
  std::mt19937 random(2);
  for (auto _ : state) {
    benchmark::DoNotOptimize(GmpFormat::Encode(
        key, kKeyName, stream, [&] { return static_cast<std::uint8_t>(random()); }));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileSize));
}

void GmpDecrypt(benchmark::State& state) {
  const GmpFormat::Key& key = KeyOf(static_cast<int>(state.range(0)));
  std::mt19937 random(3);
  const std::string file =
      GmpFormat::Encode(key, kKeyName, GmpFormat::StreamHead(Files().input, Files().data),
                        [&] { return static_cast<std::uint8_t>(random()); });
  for (auto _ : state) benchmark::DoNotOptimize(GmpFormat::Decode(key, file));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileSize));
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

// The flush's cost on a whole file under a 200-digit key: the program's close, which flushes the
// output and its folder, against the same close without the flush, in alternating rounds on the
// same files. ratio: flushed / unflushed whole-file time; flushed_ms and unflushed_ms: the median
// whole file of each; close_flushed_ms and close_unflushed_ms: the median close of the output
// alone (the last buffer written out, and the flush), which the block loops' noise leaves alone.
// The output is replaced in every call, as after a Y to "exists, delete?".
template <bool kDecrypt>
void FlushCost(benchmark::State& state) {
  const GmpFormat::Key& key = KeyOf(200);
  const Sample& sample = SampleOf(static_cast<std::size_t>(state.range(0)) << 20);
  bool ok = true;
  if (kDecrypt) {
    QuietConsole quiet;
    ok = EncryptOnce(key, sample);
  }
  struct Times {
    std::vector<double> whole;
    std::vector<double> close;
  };
  Times flushed;
  Times unflushed;
  const auto timed = [&](CloseFunction close, Times& times) {
    QuietConsole quiet;
    const auto start = std::chrono::steady_clock::now();
    ok = (kDecrypt ? DecryptOnce(key, sample, close) : EncryptOnce(key, sample, close)) && ok;
    times.whole.push_back(Since(start));
    times.close.push_back(closeSeconds);
  };
  BenchSupport::AlternateRounds(
      state, [&] { timed(TimedClose<FileSystem::FileClose>, flushed); },
      [&] { timed(TimedClose<FileSystem::Internal::CloseUnflushed>, unflushed); });
  const auto ms = [](const std::vector<double>& seconds) {
    return BenchSupport::Quantile(seconds, 0.5) * 1000;
  };
  state.counters["flushed_ms"] = ms(flushed.whole);
  state.counters["unflushed_ms"] = ms(unflushed.whole);
  state.counters["close_flushed_ms"] = ms(flushed.close);
  state.counters["close_unflushed_ms"] = ms(unflushed.close);
  if (!ok) state.SkipWithError("a file operation failed");
  if (kDecrypt && ReadWhole(sample.output) != sample.data) {
    state.SkipWithError("decrypted bytes differ");
  }
  // Decoding 64 MiB with GMP would take minutes: the size, and the decryption's round trip of the
  // same encryption, tell enough.
  const std::size_t stream = sample.input.size() + 1 + 4 + sample.data.size() + 1;
  const std::size_t expected = GmpFormat::kHeaderStart.size() + kKeyName.size() + 1 +
                               GmpFormat::BlockCount(key, stream) * key.CipherBlockSize();
  if (!kDecrypt && std::filesystem::file_size(sample.encrypted) != expected) {
    state.SkipWithError("the encrypted file has the wrong size");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * sample.data.size()));
}

BENCHMARK(EncryptWholeFile)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);
BENCHMARK(GmpEncrypt)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);
BENCHMARK(DecryptWholeFile)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);
BENCHMARK(GmpDecrypt)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);

// Sizes in MiB, each with its number of rounds: few for 64 MiB, which takes seconds a call even on
// all processors.
void FlushCases(benchmark::internal::Benchmark* b) {
  b->UseManualTime()->Unit(benchmark::kMillisecond);
}
BENCHMARK(FlushCost<false>)->Name("EncryptFlushCost")->Arg(1)->Iterations(31)->Apply(FlushCases);
BENCHMARK(FlushCost<false>)->Name("EncryptFlushCost")->Arg(64)->Iterations(5)->Apply(FlushCases);
BENCHMARK(FlushCost<true>)->Name("DecryptFlushCost")->Arg(1)->Iterations(31)->Apply(FlushCases);
BENCHMARK(FlushCost<true>)->Name("DecryptFlushCost")->Arg(64)->Iterations(5)->Apply(FlushCases);

}  // namespace

int main(int argc, char** argv) {
  return BenchSupport::RunWithRatios(
      argc, argv, {{"EncryptWholeFile", "GmpEncrypt"}, {"DecryptWholeFile", "GmpDecrypt"}});
}
