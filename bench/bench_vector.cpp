// The vector Montgomery road beside the scalar roads and GMP's mpz_powm, on the same operands in
// one run: a random odd modulus of the given number of decimal digits (top digit non-zero), or of
// exactly the given number of bits, a random exponent of the same size, as the exponents of a key
// pair are, and random bases below the modulus, one per block.
//
// Rows (each in short alternating rounds against its reference, alternating_ratio.h; "ratio" is the
// median of ours / reference per round, with quartiles):
//   Vector/<size>            one call on a full group of the road (16 or 32 blocks) / mpz_powm on
//                            each block
//   Scalar/<size>            the scalar road on the same blocks (PowerModBlocks on the general
//                            road, or the one-word road up to 64 bits) / mpz_powm
//   VectorOverScalar/<size>  the two roads against each other: below 1 the vector road is faster
//   Cycles/<size>            the vector call / a chain of dependent additions, one cycle each:
//                            cycles per call at the clock of the moment, and from the call's count
//                            of IFMA instructions their rate per cycle
//   IssueRate                independent IFMA instructions / the chain: the processor's limit
//   Batch<n>/<size>          the vector road / the scalar road for a call of n blocks
// A table of the figures per size closes the run.
#include <benchmark/benchmark.h>
#include <gmp.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "alternating_ratio.h"
#include "run_report.h"
#include "mpc/montgomery_vector.h"
#include "mpc/power_mod.h"

namespace {

using MPC::Word;
using Number = MPC::KeyNumber;  // a block of the program

constexpr int kRounds = 41;
constexpr std::size_t kMaxBlocks = 32;

// A key size: `digits` random decimal digits, or, with `bits` set, exactly that many bits.
struct Size {
  const char* name;
  int digits;
  int bits;
};

// The one-word road's sizes (7 digits is 20 to 24 bits), the limb edges of both roads (the scalar
// road's limbs hold 61 bits, less two spare ones; the vector road's 52) and the key sizes.
constexpr std::array<Size, 21> kSizes = {
    {{"16bit", 0, 16},   {"7", 7, 0},        {"28bit", 0, 28},   {"32bit", 0, 32},
     {"36bit", 0, 36},   {"40bit", 0, 40},   {"48bit", 0, 48},   {"56bit", 0, 56},
     {"64bit", 0, 64},   {"20", 20, 0},      {"102bit", 0, 102}, {"103bit", 0, 103},
     {"119bit", 0, 119}, {"120bit", 0, 120}, {"50", 50, 0},      {"181bit", 0, 181},
     {"100", 100, 0},    {"150", 150, 0},    {"200", 200, 0},    {"674bit", 0, 674},
     {"688bit", 0, 688}}};

struct Operands {
  Number modulus{};
  Number exponent{};
  std::array<Number, kMaxBlocks> bases{};
  mpz_t gmpModulus, gmpExponent;
  std::array<mpz_t, kMaxBlocks> gmpBases;
  MPC::VectorContext vector{};
  bool vectorServes = false;
  MPC::PowerKey scalar{};  // on the one-word road up to 64 bits, on the general road above
  std::size_t exponentWords = 0;

  std::span<const Word> Exponent() const { return {exponent.data(), exponentWords}; }
};

void ToNumber(Number& n, mpz_srcptr z) {
  n.fill(0);
  std::size_t count = 0;
  mpz_export(n.data(), &count, -1, sizeof(Word), 0, 0, z);
}

// z := a random number of the size: its digits or bits, the top one not zero.
void RandomOfSize(mpz_ptr z, gmp_randstate_t random, const Size& size) {
  mpz_t low;
  mpz_init(low);
  if (size.bits != 0) {
    mpz_ui_pow_ui(low, 2, static_cast<unsigned long>(size.bits - 1));
  } else {
    mpz_ui_pow_ui(low, 10, static_cast<unsigned long>(size.digits - 1));
  }
  // low .. low * base - 1: the numbers of that many digits or bits.
  mpz_mul_ui(z, low, size.bits != 0 ? 1 : 9);
  mpz_urandomm(z, random, z);
  mpz_add(z, z, low);
  mpz_clear(low);
}

// Built once per size from one seed, so every run measures the same operands.
const Operands& OperandsFor(std::size_t index) {
  static std::array<Operands, kSizes.size()> all = [] {
    std::array<Operands, kSizes.size()> made;
    gmp_randstate_t random;
    gmp_randinit_mt(random);
    gmp_randseed_ui(random, 0x5EC70);
    for (std::size_t i = 0; i < kSizes.size(); ++i) {
      Operands& o = made[i];
      mpz_inits(o.gmpModulus, o.gmpExponent, nullptr);
      RandomOfSize(o.gmpModulus, random, kSizes[i]);
      mpz_setbit(o.gmpModulus, 0);
      RandomOfSize(o.gmpExponent, random, kSizes[i]);
      ToNumber(o.modulus, o.gmpModulus);
      ToNumber(o.exponent, o.gmpExponent);
      o.exponentWords = (mpz_sizeinbase(o.gmpExponent, 2) + 15) / 16;
      for (std::size_t b = 0; b < kMaxBlocks; ++b) {
        mpz_init(o.gmpBases[b]);
        mpz_urandomm(o.gmpBases[b], random, o.gmpModulus);
        ToNumber(o.bases[b], o.gmpBases[b]);
      }
      o.vectorServes = MPC::VectorSetUp(o.vector, o.modulus);
      if (!MPC::PowerKeySetUp(o.scalar, o.exponent, o.modulus, MPC::PowerRoad::kOneWord)) {
        static_cast<void>(
            MPC::PowerKeySetUp(o.scalar, o.exponent, o.modulus, MPC::PowerRoad::kGeneral));
      }
    }
    gmp_randclear(random);
    return made;
  }();
  return all[index];
}

// The blocks of a call: results and bases, first `count` of them.
struct Blocks {
  std::array<Number, kMaxBlocks> results{};
  std::array<std::span<Word>, kMaxBlocks> out;
  std::array<std::span<const Word>, kMaxBlocks> in;
  std::size_t count;

  Blocks(const Operands& o, std::size_t n) : count(n) {
    for (std::size_t b = 0; b < kMaxBlocks; ++b) {
      out[b] = results[b];
      in[b] = o.bases[b];
    }
  }
  std::span<const std::span<Word>> Out() const { return std::span(out).first(count); }
  std::span<const std::span<const Word>> In() const { return std::span(in).first(count); }
};

void RunVector(const Operands& o, Blocks& blocks) {
  MPC::VectorPowerModBlocks(o.vector, blocks.Out(), blocks.In(), o.Exponent());
  benchmark::DoNotOptimize(blocks.results);
}

// The scalar road a key of this size takes: the one-word road up to 64 bits, the general one
// above, through PowerModBlocks as the block loops call it.
void RunScalar(const Operands& o, Blocks& blocks) {
  MPC::PowerModBlocks(std::span(blocks.results).first(blocks.count),
                      std::span(o.bases).first(blocks.count), o.scalar);
  benchmark::DoNotOptimize(blocks.results);
}

void RunGmp(const Operands& o, std::size_t count, mpz_ptr result) {
  for (std::size_t b = 0; b < count; ++b) {
    mpz_powm(result, o.gmpBases[b], o.gmpExponent, o.gmpModulus);
    benchmark::DoNotOptimize(result->_mp_d);
  }
}

// A timing of a wrong answer means nothing: both roads are checked against mpz_powm first.
bool Checked(benchmark::State& state, const Operands& o, std::size_t count) {
  if (!o.vectorServes) {
    state.SkipWithError(MPC::VectorRoadAvailable() ? "size not served by the vector road"
                                                   : "no vector road on this processor");
    return false;
  }
  Blocks vector(o, count);
  Blocks scalar(o, count);
  RunVector(o, vector);
  RunScalar(o, scalar);
  mpz_t expected;
  mpz_init(expected);
  bool same = true;
  for (std::size_t b = 0; b < count; ++b) {
    mpz_powm(expected, o.gmpBases[b], o.gmpExponent, o.gmpModulus);
    Number e;
    ToNumber(e, expected);
    same = same && vector.results[b] == e && scalar.results[b] == e;
  }
  mpz_clear(expected);
  if (!same) state.SkipWithError("a result differs from mpz_powm");
  return same;
}

std::size_t GroupBlocks(const Operands& o) { return MPC::VectorGroupBlocks(o.vector); }

// One road on a full group of the vector road against mpz_powm on each block.
template <void (*Road)(const Operands&, Blocks&)>
void AgainstGmp(benchmark::State& state, std::size_t size, std::size_t) {
  const Operands& o = OperandsFor(size);
  const std::size_t count = GroupBlocks(o);
  if (!Checked(state, o, count)) return;
  Blocks blocks(o, count);
  mpz_t result;
  mpz_init(result);
  BenchSupport::AlternateRounds(
      state, [&] { Road(o, blocks); }, [&] { RunGmp(o, count, result); });
  mpz_clear(result);
  state.counters["blocks"] = static_cast<double>(count);
}

void VectorOverScalar(benchmark::State& state, std::size_t size, std::size_t blocks) {
  const Operands& o = OperandsFor(size);
  const std::size_t count = blocks != 0 ? blocks : GroupBlocks(o);
  if (!Checked(state, o, count)) return;
  Blocks vector(o, count);
  Blocks scalar(o, count);
  BenchSupport::AlternateRounds(
      state, [&] { RunVector(o, vector); }, [&] { RunScalar(o, scalar); });
  state.counters["blocks"] = static_cast<double>(count);
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))

constexpr std::uint64_t kChainCycles = 1 << 16;

// kChainCycles dependent additions: as many cycles, whatever the clock.
[[gnu::noinline]] void AdditionChain() {
  std::uint64_t v = 0;
  for (std::uint64_t i = 0; i < kChainCycles / 4; ++i) {
    __asm__ volatile("add $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\tadd $1, %0" : "+r"(v));
  }
  benchmark::DoNotOptimize(v);
}

constexpr std::uint64_t kIssueRateInstructions = 12 * (1 << 14);

// Twelve independent chains of IFMA instructions: as many as the processor issues.
[[gnu::noinline]] void IndependentMultiplyAdds() {
  for (std::uint64_t i = 0; i < kIssueRateInstructions / 12; ++i) {
    __asm__ volatile(
        "vpmadd52luq %%zmm30, %%zmm31, %%zmm0\n\tvpmadd52huq %%zmm30, %%zmm31, %%zmm1\n\t"
        "vpmadd52luq %%zmm30, %%zmm31, %%zmm2\n\tvpmadd52huq %%zmm30, %%zmm31, %%zmm3\n\t"
        "vpmadd52luq %%zmm30, %%zmm31, %%zmm4\n\tvpmadd52huq %%zmm30, %%zmm31, %%zmm5\n\t"
        "vpmadd52luq %%zmm30, %%zmm31, %%zmm6\n\tvpmadd52huq %%zmm30, %%zmm31, %%zmm7\n\t"
        "vpmadd52luq %%zmm30, %%zmm31, %%zmm8\n\tvpmadd52huq %%zmm30, %%zmm31, %%zmm9\n\t"
        "vpmadd52luq %%zmm30, %%zmm31, %%zmm10\n\tvpmadd52huq %%zmm30, %%zmm31, %%zmm11\n\t" ::
            : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9",
              "xmm10", "xmm11");
  }
}

void Cycles(benchmark::State& state, std::size_t size, std::size_t) {
  const Operands& o = OperandsFor(size);
  const std::size_t count = GroupBlocks(o);
  if (!Checked(state, o, count)) return;
  Blocks blocks(o, count);
  BenchSupport::AlternateRounds(
      state, [&] { RunVector(o, blocks); }, AdditionChain);
  const double cycles = state.counters["ratio"] * kChainCycles;
  const double sets = static_cast<double>((count + 7) / 8);
  state.counters["cycles_per_block"] = cycles / static_cast<double>(count);
  state.counters["ifma_per_cycle"] =
      static_cast<double>(MPC::VectorMultiplyAdds(o.vector, o.Exponent())) * sets / cycles;
}

void IssueRate(benchmark::State& state) {
  if (!MPC::VectorRoadAvailable()) {
    state.SkipWithError("no vector road on this processor");
    return;
  }
  BenchSupport::AlternateRounds(state, IndependentMultiplyAdds, AdditionChain);
  state.counters["ifma_per_cycle"] =
      static_cast<double>(kIssueRateInstructions) / (state.counters["ratio"] * kChainCycles);
}

#endif

void Register(const std::string& family,
              void (*function)(benchmark::State&, std::size_t, std::size_t), std::size_t size,
              std::size_t blocks = 0) {
  const std::string name = family + "/" + kSizes[size].name;
  benchmark::RegisterBenchmark(name.c_str(), function, size, blocks)
      ->Unit(benchmark::kMicrosecond)
      ->UseManualTime()
      ->Iterations(kRounds);
}

std::size_t SizeNamed(const char* name) {
  for (std::size_t i = 0; i < kSizes.size(); ++i) {
    if (std::string(kSizes[i].name) == name) return i;
  }
  return 0;
}

// Per size: microseconds per block for each road (GMP's from the median ratio), the ratios, and
// the IFMA instructions per cycle against the limit measured in the same run.
void PrintTable(const BenchSupport::RunReport& kept, std::FILE* file) {
  std::string out;
  const double limit = kept.Get("IssueRate", "ifma_per_cycle");
  char line[200];
  out += "\nper block, medians of alternating rounds (us); IFMA instructions per cycle against the "
         "measured limit of " + std::to_string(limit) + "\n";
  std::snprintf(line, sizeof line, "%-8s %6s %9s %9s %9s %8s %8s %8s %7s %7s\n", "size", "blocks",
                "vector", "scalar", "mpz_powm", "v/scalar", "v/gmp", "cycles", "ifma/c", "limit");
  out += line;
  for (const Size& size : kSizes) {
    const std::string s = size.name;
    if (!kept.Has("Vector/" + s)) continue;
    const double blocks = kept.Get("Vector/" + s, "blocks");
    const double vector = kept.Get("Vector/" + s, "seconds") / blocks * 1e6;
    const double gmp = vector / kept.Get("Vector/" + s, "ratio");
    const double scalar = kept.Get("Scalar/" + s, "seconds") / blocks * 1e6;
    const double ifma = kept.Get("Cycles/" + s, "ifma_per_cycle");
    std::snprintf(line, sizeof line,
                  "%-8s %6.0f %9.3f %9.3f %9.3f %8.3f %8.3f %8.0f %7.2f %6.0f%%\n", size.name,
                  blocks, vector, scalar, gmp, kept.Get("VectorOverScalar/" + s, "ratio"),
                  kept.Get("Vector/" + s, "ratio"), kept.Get("Cycles/" + s, "cycles_per_block"),
                  ifma, limit > 0 ? 100 * ifma / limit : 0.0);
    out += line;
  }
  out += "\nvector / scalar road by blocks in a call (below 1: the vector road is faster)\n";
  std::snprintf(line, sizeof line, "%-8s", "size");
  out += line;
  for (int blocks : {1, 2, 3, 4, 8, 16, 32}) {
    std::snprintf(line, sizeof line, " %7d", blocks);
    out += line;
  }
  out += "\n";
  for (const char* s : {"7", "20", "50", "100", "200"}) {
    std::snprintf(line, sizeof line, "%-8s", s);
    out += line;
    for (int blocks : {1, 2, 3, 4, 8, 16, 32}) {
      std::snprintf(line, sizeof line, " %7.3f",
                    kept.Get("Batch" + std::to_string(blocks) + "/" + s, "ratio"));
      out += line;
    }
    out += "\n";
  }
  std::fputs(out.c_str(), file);
}

}  // namespace

void RegisterAll() {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  benchmark::RegisterBenchmark("IssueRate", IssueRate)
      ->Unit(benchmark::kMicrosecond)
      ->UseManualTime()
      ->Iterations(kRounds);
#endif
  for (std::size_t i = 0; i < kSizes.size(); ++i) {
    Register("Vector", AgainstGmp<RunVector>, i);
    Register("Scalar", AgainstGmp<RunScalar>, i);
    Register("VectorOverScalar", VectorOverScalar, i);
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    Register("Cycles", Cycles, i);
#endif
  }
  for (const char* size : {"7", "20", "50", "100", "200"}) {
    for (int blocks : {1, 2, 3, 4, 8, 16, 32}) {
      Register("Batch" + std::to_string(blocks), VectorOverScalar, SizeNamed(size),
               static_cast<std::size_t>(blocks));
    }
  }
}

int main(int argc, char** argv) { return BenchSupport::RunWithReport(argc, argv, RegisterAll, PrintTable); }
