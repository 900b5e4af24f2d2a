// Whole files, encrypted and decrypted by the program's own loops against a plain GMP program of
// the same format on the same files (bench/whole_file.h), at 7 to 200 digits: 256 KiB at 7 digits,
// 1 MiB above. Run it under `taskset -c N` for the one-processor figures.
//
// The program's output is closed without its flush to stable storage, which the GMP program does not
// do either (bench_flush measures what the flush costs).
//
// Each round is one whole file of each side, the sides alternating; the ratio is the median of the
// rounds' ratios, ours / GMP (below 1: ours is faster), with its quartiles. To show where the time
// goes, the same file's block powers alone (PowerModBlocks as the loop on one thread calls it,
// against mpz_powm, in memory) and the + the program writes per block are measured too, and the
// table at the end gives what each side spends per block outside its powers.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "alternating_ratio.h"
#include "encryption/power_group.h"
#include "mpc/power_mod.h"
#include "quiet_console.h"
#include "run_report.h"
#include "shell/terminal.h"
#include "whole_file.h"

namespace {

using namespace BenchSupport;

constexpr int kDigits[] = {7, 20, 50, 100, 200};

std::size_t FileSizeFor(int digits) {
  static const std::size_t small = [] {
    const char* kib = std::getenv("BENCH_FILE_KIB");
    const long value = kib != nullptr ? std::atol(kib) : 0;
    return value > 0 ? static_cast<std::size_t>(value) * kKiB : 256 * kKiB;
  }();
  return digits == 7 ? small : (small == 256 * kKiB ? kMiB : 8 * small);
}

// Fewer rounds where one file takes seconds.
int RoundsFor(int digits) { return digits >= 200 ? 7 : digits >= 100 ? 9 : 15; }

// Per key: the input, its encryption by the program (both decrypt it), and the outputs.
struct Files {
  explicit Files(int digits) : key(KeyOf(digits)) {
    data = SomeBytes(FileSizeFor(digits), static_cast<unsigned>(digits));
    WriteWhole(dir / "IN.BIN", data);
    const bool encrypted = ProgramEncrypt(key, dir / "IN.BIN", dir / "IN.ENC");
    file = encrypted ? ReadWhole(dir / "IN.ENC") : std::string();
    blocks = GmpFormat::Decode(key, file).blocks;
  }

  const GmpFormat::Key& key;
  Directory dir;
  std::string data;
  std::string file;
  std::size_t blocks = 0;
};

Files& FilesFor(int digits) {
  static std::map<int, Files> files;
  const auto found = files.find(digits);
  if (found != files.end()) return found->second;
  return files.try_emplace(digits, digits).first->second;
}

// The seconds of every run of one side, warm-up runs included.
struct Tally {
  double seconds = 0;
  int runs = 0;
  double Mean() const { return runs > 0 ? seconds / runs : 0; }
};

template <typename F>
auto Timed(Tally& tally, F f) {
  return [&tally, f] {
    const auto start = std::chrono::steady_clock::now();
    f();
    tally.seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ++tally.runs;
  };
}

void Record(benchmark::State& state, const Files& files, const Tally& ours, const Tally& gmp) {
  state.counters["ours_s"] = ours.Mean();
  state.counters["gmp_s"] = gmp.Mean();
  state.counters["blocks"] = static_cast<double>(files.blocks);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * files.data.size()));
}

void EncryptFile(benchmark::State& state, int digits) {
  Files& files = FilesFor(digits);
  GmpFiles gmp(files.key);
  bool ok = !files.file.empty();
  Tally ours;
  Tally theirs;
  AlternateRounds(
      state, Timed(ours, [&] { ok = ProgramEncrypt(files.key, files.dir / "IN.BIN", files.dir / "OURS.ENC", kUnflushed) && ok; }),
      Timed(theirs, [&] { ok = gmp.Encrypt(files.dir / "IN.BIN", files.dir / "GMP.ENC") && ok; }));
  // Both files must decode to the input (the filler differs).
  for (const char* name : {"OURS.ENC", "GMP.ENC"}) {
    ok = ok && GmpFormat::Decode(files.key, ReadWhole(files.dir / name)).data == files.data;
  }
  if (!ok) state.SkipWithError("a file failed or does not decode to the input");
  Record(state, files, ours, theirs);
}

void DecryptFile(benchmark::State& state, int digits) {
  Files& files = FilesFor(digits);
  GmpFiles gmp(files.key);
  bool ok = !files.file.empty();
  Tally ours;
  Tally theirs;
  AlternateRounds(
      state, Timed(ours, [&] { ok = ProgramDecrypt(files.key, files.dir / "IN.ENC", files.dir / "OURS.BIN", kUnflushed) && ok; }),
      Timed(theirs, [&] { ok = gmp.Decrypt(files.dir / "IN.ENC", files.dir / "GMP.BIN") && ok; }));
  ok = ok && ReadWhole(files.dir / "OURS.BIN") == files.data &&
       ReadWhole(files.dir / "GMP.BIN") == files.data;
  if (!ok) state.SkipWithError("a file failed or the decrypted bytes differ");
  Record(state, files, ours, theirs);
}

// The decryption's block powers alone, a group of blocks per PowerModBlocks call as the loop on one
// thread raises them, against one mpz_powm per block; a call's time is the group's.
void Powers(benchmark::State& state, int digits) {
  Files& files = FilesFor(digits);
  const GmpFormat::Key& key = files.key;
  std::vector<MPC::KeyNumber> ours;
  std::vector<Oracle::Integer> theirs;
  const std::size_t size = key.CipherBlockSize();
  const std::size_t start = GmpFormat::kHeaderStart.size() + kKeyName.size() + 1;
  for (std::size_t at = start; at + size <= files.file.size() && ours.size() < 4096; at += size) {
    theirs.push_back(Oracle::Integer::FromLittleEndian(files.file.substr(at, size)));
    ours.push_back(theirs.back().Words<MPC::kKeyWords>());
  }
  MPC::PowerKey powerKey;
  MPC::PowerKeySetUp(powerKey, key.d.Words<MPC::kKeyWords>(), key.n.Words<MPC::kKeyWords>());
  // Whole groups only, so that every call raises as many blocks.
  const std::size_t group = std::min(MPC::PowerBatchBlocks(powerKey), ours.size());
  if (group == 0) {
    state.SkipWithError("no blocks");
    return;
  }
  ours.resize(ours.size() / group * group);
  theirs.resize(ours.size());
  std::vector<MPC::KeyNumber> results(group);
  Oracle::Integer m;
  std::size_t mine = 0;
  std::size_t other = 0;
  AlternateRounds(
      state,
      [&] {
        MPC::PowerModBlocks(results, std::span(ours).subspan(mine, group), powerKey);
        mine = mine + group == ours.size() ? 0 : mine + group;
        benchmark::DoNotOptimize(results.data());
      },
      [&] {
        for (std::size_t b = 0; b < group; ++b) {
          mpz_powm(m.get(), theirs[other].get(), key.d.get(), key.n.get());
          other = other + 1 == theirs.size() ? 0 : other + 1;
          benchmark::DoNotOptimize(m.get());
        }
      });
  state.counters["blocks_per_call"] = static_cast<double>(group);
}

// The program's side alone, for a profiler to take apart.
void ProgramOnly(benchmark::State& state, int digits, bool decrypt) {
  Files& files = FilesFor(digits);
  bool ok = !files.file.empty();
  for (auto _ : state) {
    ok = (decrypt ? ProgramDecrypt(files.key, files.dir / "IN.ENC", files.dir / "OURS.BIN")
                  : ProgramEncrypt(files.key, files.dir / "IN.BIN", files.dir / "OURS.ENC")) && ok;
  }
  if (!ok) state.SkipWithError("a file failed");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * files.data.size()));
}

// A + on the benchmarks' console: as a character, and as the block loops count theirs.
void ConsolePlus(benchmark::State& state) {
  const QuietConsole quiet;
  for (auto _ : state) Shell::ConsolePutChar('+');
}

void ConsoleProgress(benchmark::State& state) {
  const QuietConsole quiet;
  for (auto _ : state) Shell::ConsoleProgress(1);
}

void Register() {
  for (const int digits : kDigits) {
    const std::string arg = std::to_string(digits);
    benchmark::RegisterBenchmark(("DecryptFile/" + arg).c_str(), DecryptFile, digits)
        ->Iterations(RoundsFor(digits))->UseManualTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("EncryptFile/" + arg).c_str(), EncryptFile, digits)
        ->Iterations(RoundsFor(digits))->UseManualTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("Powers/" + arg).c_str(), Powers, digits)
        ->Iterations(41)->UseManualTime()->Unit(benchmark::kMicrosecond);
  }
  benchmark::RegisterBenchmark("ConsolePlus", ConsolePlus)->Unit(benchmark::kNanosecond);
  benchmark::RegisterBenchmark("ConsoleProgress", ConsoleProgress)->Unit(benchmark::kNanosecond);
  // Only when a filter asks for them: --benchmark_filter=ProgramOnly
  if (benchmark::GetBenchmarkFilter().find("ProgramOnly") == std::string::npos) return;
  for (const int digits : kDigits) {
    for (const bool decrypt : {true, false}) {
      const std::string name = std::string("ProgramOnly") + (decrypt ? "Decrypt/" : "Encrypt/") +
                               std::to_string(digits);
      benchmark::RegisterBenchmark(name.c_str(), ProgramOnly, digits, decrypt)
          ->Unit(benchmark::kMillisecond);
    }
  }
}

// The table at the end, from the runs the report kept.
void PrintTable(const RunReport& report, std::FILE* out) {
  const double plus = report.Get("ConsolePlus", "seconds");
  std::fprintf(out, "\nWhole files, ours / GMP (median [quartiles] of alternating rounds)\n");
  std::fprintf(out, "%6s %9s %22s %22s %20s | per block, us: %8s %8s %8s %8s %8s\n", "digits",
               "file", "decrypt / GMP", "encrypt / GMP", "PowerModBlocks / GMP", "ours",
               "powers", "rest", "GMP", "GMP rest");
  for (const int digits : kDigits) {
    const std::string arg = std::to_string(digits);
    const std::string decrypt = "DecryptFile/" + arg;
    const std::string encrypt = "EncryptFile/" + arg;
    const std::string powers = "Powers/" + arg;
    if (!report.Has(decrypt)) continue;
    const double blocks = report.Get(decrypt, "blocks");
    const double ours = report.Get(decrypt, "ours_s") / blocks * 1e6;
    const double gmp = report.Get(decrypt, "gmp_s") / blocks * 1e6;
    const double power =
        report.Get(powers, "seconds") / report.Get(powers, "blocks_per_call") * 1e6;
    const double gmpPower = power / report.Get(powers, "ratio");
    std::fprintf(out, "%6d %5zu KiB %22s %22s %20s | %23.3f %8.3f %8.3f %8.3f %8.3f\n", digits,
                 FileSizeFor(digits) / kKiB, report.RatioText(decrypt).c_str(),
                 report.RatioText(encrypt).c_str(), report.RatioText(powers).c_str(), ours, power,
                 ours - power, gmp, gmp - gmpPower);
  }
  std::fprintf(out, "(per block, decrypting: the program, its powers alone in memory, the rest "
                    "(its loop, files and +); the GMP program, and its rest)\n");
  std::fprintf(out, "The + alone, on the benchmarks' console (/dev/null or BENCH_CONSOLE): %.3f us "
                    "as a character, %.3f us counted\n",
               plus * 1e6, report.Get("ConsoleProgress", "seconds") * 1e6);
}

}  // namespace

int main(int argc, char** argv) { return BenchSupport::RunWithReport(argc, argv, Register, PrintTable); }
