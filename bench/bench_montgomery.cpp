// The power of key generation's primality test beside mpz_powm on the same operands: under an odd
// modulus of the given number of decimal digits (top digit non-zero; the primes of keys of 7 to
// 200 digits have 3 to 101), the context set up, a base below the modulus brought into the form,
// raised to an exponent of the modulus's size and compared with 1, as one Miller-Rabin trial of a
// candidate does; mpz_powm and a comparison with 1 against it, in alternating rounds.
#include <benchmark/benchmark.h>
#include <gmp.h>

#include <array>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "alternating_ratio.h"
#include "mpc/key_size.h"
#include "mpc/montgomery.h"
#include "run_report.h"

namespace {

using MPC::Word;
using Number = MPC::MPNumber<MPC::kPrimeWords>;

struct Operands {
  Number base{}, exponent{}, modulus{};
  mpz_t gmpBase, gmpExponent, gmpModulus;
};

constexpr int kSets = 16;  // several operand sets, so no single exponent's bit pattern is learnt

Number ToNumber(const mpz_t z) {
  Number n{};
  std::size_t count = 0;
  mpz_export(n.data(), &count, -1, sizeof(Word), 0, 0, z);
  return n;
}

void RandomDigits(mpz_t z, std::mt19937_64& random, int digits, bool odd) {
  std::string text(static_cast<std::size_t>(digits), '0');
  for (char& c : text) c = static_cast<char>('0' + random() % 10);
  if (text[0] == '0') text[0] = static_cast<char>('1' + random() % 9);
  if (odd && (text.back() - '0') % 2 == 0) text.back() = static_cast<char>(text.back() + 1);
  mpz_set_str(z, text.c_str(), 10);
}

// Built once per digit count and kept for the whole run.
std::vector<Operands>& OperandSets(int digits) {
  static std::array<std::vector<Operands>, MPC::kMaxPrimeDigits + 1> sets;
  std::vector<Operands>& s = sets[static_cast<std::size_t>(digits)];
  if (!s.empty()) return s;
  std::mt19937_64 random(0xBE7C0000u + static_cast<unsigned>(digits));
  s.resize(kSets);
  for (Operands& o : s) {
    mpz_inits(o.gmpBase, o.gmpExponent, o.gmpModulus, nullptr);
    RandomDigits(o.gmpModulus, random, digits, true);
    RandomDigits(o.gmpBase, random, digits, false);
    mpz_mod(o.gmpBase, o.gmpBase, o.gmpModulus);
    RandomDigits(o.gmpExponent, random, digits, false);
    o.base = ToNumber(o.gmpBase);
    o.exponent = ToNumber(o.gmpExponent);
    o.modulus = ToNumber(o.gmpModulus);
  }
  return s;
}

// y := the trial's power in the form.
bool TrialPower(const Operands& o, MPC::MontgomeryContext& context, MPC::MontgomeryValue& y) {
  MPC::MontgomerySetUp(context, o.modulus);
  MPC::MontgomeryFromWords(context, y, o.base);
  MPC::MontgomeryPower(context, y, y, o.exponent);
  return MPC::MontgomeryIsOne(context, y);
}

// A timing of a wrong answer means nothing, so every set's power is checked first.
bool AgreesWithGmp(std::vector<Operands>& sets) {
  mpz_t expected;
  mpz_init(expected);
  bool agree = true;
  for (Operands& o : sets) {
    MPC::MontgomeryContext context;
    MPC::MontgomeryValue y;
    TrialPower(o, context, y);
    Number ours;
    MPC::MontgomeryToWords(context, ours, y);
    mpz_powm(expected, o.gmpBase, o.gmpExponent, o.gmpModulus);
    agree = agree && ours == ToNumber(expected);
  }
  mpz_clear(expected);
  return agree;
}

// The trial's power against mpz_powm and a comparison with 1, in alternating rounds
// (alternating_ratio.h), over the operand sets in turn.
void MontgomeryTrialPower(benchmark::State& state) {
  std::vector<Operands>& sets = OperandSets(static_cast<int>(state.range(0)));
  if (!AgreesWithGmp(sets)) state.SkipWithError("a power differs from mpz_powm");
  MPC::MontgomeryContext context;
  MPC::MontgomeryValue y;
  mpz_t result;
  mpz_init2(result, MPC::kPrimeWords * 16);
  std::size_t mine = 0;
  std::size_t other = 0;
  BenchSupport::AlternateRounds(
      state,
      [&] {
        const bool one = TrialPower(sets[mine++ % kSets], context, y);
        benchmark::DoNotOptimize(one);
      },
      [&] {
        Operands& o = sets[other++ % kSets];
        mpz_powm(result, o.gmpBase, o.gmpExponent, o.gmpModulus);
        const bool one = mpz_cmp_ui(result, 1) == 0;
        benchmark::DoNotOptimize(one);
      });
  mpz_clear(result);
}

}  // namespace

BENCHMARK(MontgomeryTrialPower)
    ->Arg(4)
    ->Arg(10)
    ->Arg(25)
    ->Arg(50)
    ->Arg(101)
    ->Iterations(61)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
  return BenchSupport::RunWithReport(argc, argv, [] {},
                                     [](const BenchSupport::RunReport& report, std::FILE* out) {
                                       BenchSupport::PrintRatios(report, out, "mpz_powm");
                                     });
}
