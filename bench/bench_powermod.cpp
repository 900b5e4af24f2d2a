// The modular power as the program and its tests call it, beside GMP's mpz_powm on the same
// operands, at the key sizes of the program: a random odd modulus (as every RSA modulus is) of the
// given number of decimal digits (top digit non-zero), a random base below it and a random exponent
// of the same size, as the exponents of a key pair are. Rows named with bits have a random odd
// modulus of exactly that many bits instead: the edges of the one-word road (20-digit keys have
// 60 to 67 bits) and of the short lanes (50-digit keys have 163 to 167 bits, a modulus of 181 bits
// is the lanes' last).
//
// PowerMod is a single power with its key's set-up, as the tests take it. PowerModBlock raises one
// block per PowerModBlocks call and PowerModBlocks a group of 16 (the block loop on one thread
// takes its road's group: 8 on the scalar roads, 4 to 16 on the AVX2 road, 16 or 32 on the vector
// road), with the key set up outside the timed rounds, as a file's blocks share one set-up; the
// rows named after a road take it by hand wherever it serves the modulus (Vector and Avx2 only
// where the processor runs them), so that the roads can be compared on every size. PowerModPlain
// is the reference every road must agree with. A group's ratio is per block, against 16 mpz_powm
// calls.
//
// Each benchmark runs one of ours against mpz_powm in short alternating rounds (alternating_ratio.h):
// its counters ratio, ratio_q1 and ratio_q3 are the median and quartiles of ours / mpz_powm per
// round, and a table of them closes the run. The Avx2OverScalar<n> rows are the exception: the AVX2
// road against the scalar road on a call of n blocks, for where the program takes the AVX2 road.
// So are the Avx2Rate rows: the AVX2 road's group of 16 against a loop of as many bare, independent
// 256-bit multiply-and-add pairs as the group's kernels issue products, the rate the processor's
// multiplier sets; their counters ns_per_product and bare_ns_per_product are the two rates.
#include <benchmark/benchmark.h>
#include <gmp.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "alternating_ratio.h"
#include "run_report.h"
#include "mpc/montgomery_internal.h"
#include "mpc/power_mod.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define BENCH_AVX2 1
#include <immintrin.h>
#endif

namespace {

using MPC::KeyNumber;

constexpr int kRounds = 61;
constexpr std::size_t kGroup = 16;

// A key size: a modulus of `digits` random decimal digits, or, with `bits` set, a random odd
// modulus of exactly that many bits (the one-word road's edges: 20-digit keys have 60 to 67 bits).
struct Size {
  const char* name;
  int digits;
  int bits;
};

constexpr std::array<Size, 13> kSizes = {{{"7", 7, 0},
                                          {"18_59bit", 0, 59},
                                          {"19_60bit", 0, 60},
                                          {"20", 20, 0},
                                          {"20_64bit", 0, 64},
                                          {"20_66bit", 0, 66},
                                          {"50", 50, 0},
                                          {"54_181bit", 0, 181},
                                          {"55_182bit", 0, 182},
                                          {"100", 100, 0},
                                          {"125", 125, 0},
                                          {"150", 150, 0},
                                          {"200", 200, 0}}};

struct Operands {
  KeyNumber base{};
  KeyNumber exponent{};
  KeyNumber modulus{};
  mpz_t gmpBase, gmpExponent, gmpModulus;
  // A file's worth of blocks for PowerModBlocks: random bases below the modulus.
  std::array<KeyNumber, kGroup> bases{};
  std::array<mpz_t, kGroup> gmpBases;
};

std::string RandomDigits(std::mt19937_64& random, int digits) {
  std::string text(1, static_cast<char>('1' + random() % 9));
  while (static_cast<int>(text.size()) < digits) text += static_cast<char>('0' + random() % 10);
  return text;
}

// value := a random number of `bits` bits, top bit set.
void RandomBits(std::mt19937_64& random, mpz_ptr value, int bits) {
  mpz_set_ui(value, 0);
  for (int i = 0; i < bits - 1; ++i) {
    if (random() & 1) mpz_setbit(value, static_cast<mp_bitcnt_t>(i));
  }
  mpz_setbit(value, static_cast<mp_bitcnt_t>(bits - 1));
}

void ToKey(KeyNumber& key, mpz_srcptr value) {
  key.fill(0);
  std::size_t count = 0;
  mpz_export(key.data(), &count, -1, sizeof(MPC::Word), 0, 0, value);
}

// A random number of the size's length: digits, or bits.
void RandomOfSize(std::mt19937_64& random, mpz_ptr value, const Size& size, int more) {
  if (size.bits != 0) {
    RandomBits(random, value, size.bits + 4 * more);
  } else {
    mpz_set_str(value, RandomDigits(random, size.digits + more).c_str(), 10);
  }
}

// Built once per size, from one seed, so every run measures the same operands.
const Operands& OperandsFor(std::size_t index) {
  static std::array<Operands, kSizes.size()> all = [] {
    std::array<Operands, kSizes.size()> made;
    std::mt19937_64 random(0xB0A710);
    for (std::size_t i = 0; i < kSizes.size(); ++i) {
      Operands& o = made[i];
      mpz_inits(o.gmpModulus, o.gmpExponent, o.gmpBase, nullptr);
      RandomOfSize(random, o.gmpModulus, kSizes[i], 0);
      mpz_setbit(o.gmpModulus, 0);
      RandomOfSize(random, o.gmpExponent, kSizes[i], 0);
      RandomOfSize(random, o.gmpBase, kSizes[i], 5);
      mpz_mod(o.gmpBase, o.gmpBase, o.gmpModulus);
      ToKey(o.modulus, o.gmpModulus);
      ToKey(o.exponent, o.gmpExponent);
      ToKey(o.base, o.gmpBase);
      for (std::size_t b = 0; b < kGroup; ++b) {
        mpz_init(o.gmpBases[b]);
        RandomOfSize(random, o.gmpBases[b], kSizes[i], 5);
        mpz_mod(o.gmpBases[b], o.gmpBases[b], o.gmpModulus);
        ToKey(o.bases[b], o.gmpBases[b]);
      }
    }
    return made;
  }();
  return all[index];
}

// Ours against mpz_powm; a timing of a wrong answer means nothing, so the result is checked first.
template <typename Ours>
void AgainstGmp(benchmark::State& state, const Operands& o, Ours&& ours) {
  KeyNumber result;
  ours(result);
  mpz_t gmpResult;
  mpz_init(gmpResult);
  mpz_powm(gmpResult, o.gmpBase, o.gmpExponent, o.gmpModulus);
  KeyNumber expected;
  ToKey(expected, gmpResult);
  if (result != expected) {
    state.SkipWithError("result differs from mpz_powm");
    mpz_clear(gmpResult);
    return;
  }
  BenchSupport::AlternateRounds(
      state,
      [&] {
        ours(result);
        benchmark::DoNotOptimize(result);
      },
      [&] {
        mpz_powm(gmpResult, o.gmpBase, o.gmpExponent, o.gmpModulus);
        benchmark::DoNotOptimize(gmpResult->_mp_d);
      });
  mpz_clear(gmpResult);
}

using PowerModFunction = void (*)(KeyNumber&, const KeyNumber&, const KeyNumber&, const KeyNumber&);

void FourArguments(benchmark::State& state, PowerModFunction function) {
  const Operands& o = OperandsFor(static_cast<std::size_t>(state.range(0)));
  AgainstGmp(state, o, [&](KeyNumber& result) { function(result, o.base, o.exponent, o.modulus); });
}

void OneBlock(benchmark::State& state) {
  const Operands& o = OperandsFor(static_cast<std::size_t>(state.range(0)));
  MPC::PowerKey key;
  MPC::PowerKeySetUp(key, o.exponent, o.modulus);
  AgainstGmp(state, o, [&](KeyNumber& result) {
    MPC::PowerModBlocks(std::span(&result, 1), std::span(&o.base, 1), key);
  });
}

// The key on its road: the program's choice, or the given one.
bool SetUp(MPC::PowerKey& key, const Operands& o, std::optional<MPC::PowerRoad> road) {
  if (!road) {
    MPC::PowerKeySetUp(key, o.exponent, o.modulus);
    return true;
  }
  return MPC::PowerKeySetUp(key, o.exponent, o.modulus, *road);
}

// Whether results[b] is the power of the size's base b, as mpz_powm has it, for every b.
bool EqualsGmp(const Operands& o, std::span<const KeyNumber> results) {
  mpz_t gmpResult;
  mpz_init(gmpResult);
  bool equal = true;
  for (std::size_t b = 0; b < results.size() && equal; ++b) {
    mpz_powm(gmpResult, o.gmpBases[b], o.gmpExponent, o.gmpModulus);
    KeyNumber expected;
    ToKey(expected, gmpResult);
    equal = results[b] == expected;
  }
  mpz_clear(gmpResult);
  return equal;
}

// The key on its road, with the size's group raised once and checked against mpz_powm; false,
// with the row skipped, where the road does not serve the modulus or a result differs.
bool GroupChecked(benchmark::State& state, const Operands& o, std::optional<MPC::PowerRoad> road,
                  MPC::PowerKey& key, std::array<KeyNumber, kGroup>& results) {
  if (!SetUp(key, o, road)) {
    state.SkipWithError("the road does not serve this modulus");
    return false;
  }
  MPC::PowerModBlocks(results, o.bases, key);
  if (!EqualsGmp(o, results)) {
    state.SkipWithError("result differs from mpz_powm");
    return false;
  }
  return true;
}

void RaiseGroup(std::array<KeyNumber, kGroup>& results, const Operands& o,
                const MPC::PowerKey& key) {
  MPC::PowerModBlocks(results, o.bases, key);
  benchmark::DoNotOptimize(results);
}

// A group of blocks through PowerModBlocks against one mpz_powm per block: the ratio per block.
void Blocks(benchmark::State& state, std::optional<MPC::PowerRoad> road) {
  const Operands& o = OperandsFor(static_cast<std::size_t>(state.range(0)));
  MPC::PowerKey key;
  std::array<KeyNumber, kGroup> results;
  if (!GroupChecked(state, o, road, key, results)) return;
  mpz_t gmpResult;
  mpz_init(gmpResult);
  BenchSupport::AlternateRounds(
      state,
      [&] { RaiseGroup(results, o, key); },
      [&] {
        for (std::size_t b = 0; b < kGroup; ++b) {
          mpz_powm(gmpResult, o.gmpBases[b], o.gmpExponent, o.gmpModulus);
          benchmark::DoNotOptimize(gmpResult->_mp_d);
        }
      });
  mpz_clear(gmpResult);
}

// The AVX2 road against the scalar road the program takes without it (the first of the one-word
// road, the short lanes and the general road that serves the modulus), on the first `count` blocks
// of a group, in alternating rounds: the ratio is the AVX2 road's time over the scalar road's, below
// 1 where the AVX2 road is faster.
void Avx2OverScalar(benchmark::State& state, std::size_t count) {
  const Operands& o = OperandsFor(static_cast<std::size_t>(state.range(0)));
  MPC::PowerKey avx2;
  MPC::PowerKey scalar;
  if (!MPC::PowerKeySetUp(avx2, o.exponent, o.modulus, MPC::PowerRoad::kAvx2)) {
    state.SkipWithError(MPC::Avx2RoadAvailable() ? "the road does not serve this modulus"
                                                 : "no AVX2 road on this processor");
    return;
  }
  for (const MPC::PowerRoad road :
       {MPC::PowerRoad::kOneWord, MPC::PowerRoad::kShortLanes, MPC::PowerRoad::kGeneral}) {
    if (MPC::PowerKeySetUp(scalar, o.exponent, o.modulus, road)) break;
  }
  const std::span bases = std::span(o.bases).first(count);
  std::array<KeyNumber, kGroup> onAvx2;
  std::array<KeyNumber, kGroup> onScalar;
  MPC::PowerModBlocks(std::span(onAvx2).first(count), bases, avx2);
  MPC::PowerModBlocks(std::span(onScalar).first(count), bases, scalar);
  if (!EqualsGmp(o, std::span(onAvx2).first(count)) ||
      !EqualsGmp(o, std::span(onScalar).first(count))) {
    state.SkipWithError("result differs from mpz_powm");
    return;
  }
  BenchSupport::AlternateRounds(
      state,
      [&] {
        MPC::PowerModBlocks(std::span(onAvx2).first(count), bases, avx2);
        benchmark::DoNotOptimize(onAvx2);
      },
      [&] {
        MPC::PowerModBlocks(std::span(onScalar).first(count), bases, scalar);
        benchmark::DoNotOptimize(onScalar);
      });
}

// The 256-bit products the AVX2 kernels issue for one set of four lanes raising one power at L
// limbs: L^2 for a product (L (L - 1) / 2 and L squares for a square), L^2 for the multiples of the
// modulus and 2 L for the quotient digits; the powers' walk, its table and the conversions into and
// out of the form.
std::uint64_t Avx2ProductsPerPower(const MPC::PowerKey& key) {
  const std::uint64_t l = key.avx2.limbs;
  const std::uint64_t multiply = 2 * l * l + 2 * l;
  const std::uint64_t square = l * (l - 1) / 2 + l + l * l + 2 * l;
  const MPC::MontgomeryInternal::PowerSteps count = MPC::MontgomeryInternal::CountPowerSteps(
      std::span(key.exponent).first(key.exponentWords), key.exponentBits,
      MPC::MontgomeryInternal::WindowWidth(key.exponentBits));
  return count.squares * square + count.products * multiply;
}

#ifdef BENCH_AVX2
using Lanes = std::uint64_t __attribute__((vector_size(32)));

// pairs multiply-and-add pairs of 256 bits, eight independent ones at a time: no product waits for
// a sum, and each sum waits only for its own product. The empty asm hides y's value from the
// compiler, so that it cannot take the products out of the loop.
__attribute__((target("avx2"), noinline)) std::uint64_t BareMultiplyAdds(std::uint64_t pairs) {
  Lanes x[4] = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}};
  Lanes y0 = Lanes{} + 3;
  Lanes y1 = Lanes{} + 5;
  Lanes sums[8] = {};
  for (std::uint64_t i = 0; i < pairs; i += 8) {
    __asm__("" : "+x"(y0), "+x"(y1));
    for (std::size_t j = 0; j < 8; ++j) {
      sums[j] += (Lanes)_mm256_mul_epu32((__m256i)x[j % 4], (__m256i)(j < 4 ? y0 : y1));
    }
  }
  Lanes total{};
  for (const Lanes& sum : sums) total += sum;
  return total[0] + total[1] + total[2] + total[3];
}
#endif

// The AVX2 road's group of 16 against the bare loop of as many pairs as it issues products: the
// ratio is the kernels' time over the multiplier's, 1 at its rate.
void Avx2Rate(benchmark::State& state, std::optional<MPC::PowerRoad> road) {
#ifdef BENCH_AVX2
  const Operands& o = OperandsFor(static_cast<std::size_t>(state.range(0)));
  MPC::PowerKey key;
  std::array<KeyNumber, kGroup> results;
  if (!GroupChecked(state, o, road, key, results)) return;
  const std::uint64_t products = kGroup / 4 * Avx2ProductsPerPower(key);
  BenchSupport::AlternateRounds(
      state,
      [&] { RaiseGroup(results, o, key); },
      [&] {
        // Hidden from the compiler on each call, which would otherwise make the loop's pure
        // result once.
        std::uint64_t pairs = products;
        benchmark::DoNotOptimize(pairs);
        benchmark::DoNotOptimize(BareMultiplyAdds(pairs));
      });
  // The reported time is the group's; as rates inverted, these counters are that time over the
  // products, and over the products the bare loop issues in the group's time divided by the ratio.
  const auto perProduct =
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert;
  const double ratio = state.counters["ratio"].value;
  const double nanoProducts = static_cast<double>(products) * 1e-9;
  state.counters["ns_per_product"] = benchmark::Counter(nanoProducts, perProduct);
  state.counters["bare_ns_per_product"] = benchmark::Counter(nanoProducts * ratio, perProduct);
  state.counters["share_of_bare"] = 1 / ratio;
#else
  static_cast<void>(road);
  state.SkipWithError("no AVX2 on this target");
#endif
}

// Whether a row has a road that serves the size's modulus: a road by hand does not everywhere.
template <typename... Arguments>
bool Serves(std::size_t, Arguments...) {
  return true;
}

bool Serves(std::size_t size, std::optional<MPC::PowerRoad> road) {
  MPC::PowerKey key;
  return SetUp(key, OperandsFor(size), road);
}

// Each size's row is named after it: digits, and the modulus's bits where they are fixed.
void Register(const char* name, auto function, auto... arguments) {
  for (std::size_t i = 0; i < kSizes.size(); ++i) {
    if (!Serves(i, arguments...)) continue;
    benchmark::RegisterBenchmark((std::string(name) + "/" + kSizes[i].name).c_str(), function,
                                 arguments...)
        ->Arg(static_cast<std::int64_t>(i))
        ->Unit(benchmark::kMicrosecond)
        ->UseManualTime()
        ->Iterations(kRounds);
  }
}

void RegisterAll() {
  Register("PowerMod", FourArguments, static_cast<PowerModFunction>(MPC::PowerMod));
  Register("PowerModBlock", OneBlock);
  Register("PowerModBlocks", Blocks, std::optional<MPC::PowerRoad>());
  Register("OneWord", Blocks, std::optional(MPC::PowerRoad::kOneWord));
  Register("ShortLanes", Blocks, std::optional(MPC::PowerRoad::kShortLanes));
  Register("General", Blocks, std::optional(MPC::PowerRoad::kGeneral));
  Register("Vector", Blocks, std::optional(MPC::PowerRoad::kVector));
  Register("Avx2", Blocks, std::optional(MPC::PowerRoad::kAvx2));
  for (const std::size_t count : {1, 2, 3, 4, 8, 16}) {
    Register(("Avx2OverScalar" + std::to_string(count)).c_str(), Avx2OverScalar, count);
  }
  Register("Avx2Rate", Avx2Rate, std::optional(MPC::PowerRoad::kAvx2));
  Register("PowerModPlain", FourArguments, static_cast<PowerModFunction>(MPC::PowerModPlain));
}

}  // namespace

int main(int argc, char** argv) {
  return BenchSupport::RunWithReport(argc, argv, RegisterAll,
                                     [](const BenchSupport::RunReport& report, std::FILE* out) {
                                       BenchSupport::PrintRatios(report, out, "mpz_powm");
                                     });
}
