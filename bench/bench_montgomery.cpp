// The Montgomery power beside mpz_powm on the same operands: a modulus of the given number of
// decimal digits (top digit non-zero, odd), a base below it and an exponent of the modulus's size.
#include <benchmark/benchmark.h>
#include <gmp.h>

#include <array>
#include <random>
#include <string>
#include <vector>

#include "mpc/montgomery.h"
#include "ratio_report.h"

namespace {

using MPC::Word;
constexpr std::size_t kKeyWords = 44;
using Number = std::array<Word, kKeyWords>;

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
  static std::array<std::vector<Operands>, 201> sets;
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

void MontgomeryPowerMod(benchmark::State& state) {
  std::vector<Operands>& sets = OperandSets(static_cast<int>(state.range(0)));
  Number result{};
  std::size_t i = 0;
  for (auto _ : state) {
    const Operands& o = sets[i++ % kSets];
    MPC::MontgomeryPowerMod(result, o.base, o.exponent, o.modulus);
    benchmark::DoNotOptimize(result);
  }
}

void MpzPowm(benchmark::State& state) {
  std::vector<Operands>& sets = OperandSets(static_cast<int>(state.range(0)));
  mpz_t result;
  mpz_init2(result, kKeyWords * 16);
  std::size_t i = 0;
  for (auto _ : state) {
    Operands& o = sets[i++ % kSets];
    mpz_powm(result, o.gmpBase, o.gmpExponent, o.gmpModulus);
    benchmark::DoNotOptimize(result->_mp_d);
  }
  mpz_clear(result);
}

}  // namespace

BENCHMARK(MontgomeryPowerMod)
    ->Name("MontgomeryPowerMod")
    ->Arg(7)
    ->Arg(20)
    ->Arg(50)
    ->Arg(100)
    ->Arg(200);
BENCHMARK(MpzPowm)->Name("mpz_powm")->Arg(7)->Arg(20)->Arg(50)->Arg(100)->Arg(200);

int main(int argc, char** argv) {
  return BenchSupport::RunWithRatios(argc, argv, {{"MontgomeryPowerMod", "mpz_powm"}});
}
