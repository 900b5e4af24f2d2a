// PowerMod, the plain square-and-multiply and GMP's mpz_powm on the same operands, at the key sizes
// of the program: a random odd modulus (as every RSA modulus is) of the given number of decimal
// digits (top digit non-zero), a random base below it and a random exponent of the same size.
#include <benchmark/benchmark.h>
#include <gmp.h>

#include <array>
#include <cstdint>
#include <random>
#include <string>

#include "mpc/crypt_utilities.h"
#include "ratio_report.h"

namespace {

using CryptUtilities::KeyNumber;

constexpr std::array<int, 5> kDigits = {7, 20, 50, 100, 200};

struct Operands {
  KeyNumber base{};
  KeyNumber exponent{};
  KeyNumber modulus{};
  mpz_t gmpBase, gmpExponent, gmpModulus;
};

std::string RandomDigits(std::mt19937_64& random, int digits) {
  std::string text(1, static_cast<char>('1' + random() % 9));
  while (static_cast<int>(text.size()) < digits) text += static_cast<char>('0' + random() % 10);
  return text;
}

void ToKey(KeyNumber& key, mpz_srcptr value) {
  key.fill(0);
  std::size_t count = 0;
  mpz_export(key.data(), &count, -1, sizeof(MPC::Word), 0, 0, value);
}

// Built once per size, from one seed, so every run measures the same operands.
const Operands& OperandsFor(int digits) {
  static std::array<Operands, kDigits.size()> all = [] {
    std::array<Operands, kDigits.size()> made;
    std::mt19937_64 random(0xB0A710);
    for (std::size_t i = 0; i < kDigits.size(); ++i) {
      Operands& o = made[i];
      mpz_init_set_str(o.gmpModulus, RandomDigits(random, kDigits[i]).c_str(), 10);
      mpz_setbit(o.gmpModulus, 0);
      mpz_init_set_str(o.gmpExponent, RandomDigits(random, kDigits[i]).c_str(), 10);
      mpz_init_set_str(o.gmpBase, RandomDigits(random, kDigits[i] + 5).c_str(), 10);
      mpz_mod(o.gmpBase, o.gmpBase, o.gmpModulus);
      ToKey(o.modulus, o.gmpModulus);
      ToKey(o.exponent, o.gmpExponent);
      ToKey(o.base, o.gmpBase);
    }
    return made;
  }();
  for (std::size_t i = 0; i < kDigits.size(); ++i) {
    if (kDigits[i] == digits) return all[i];
  }
  return all[0];
}

using PowerModFunction = void (*)(KeyNumber&, const KeyNumber&, const KeyNumber&, const KeyNumber&);

void Ours(benchmark::State& state, PowerModFunction function) {
  const Operands& o = OperandsFor(static_cast<int>(state.range(0)));
  KeyNumber result;
  // A timing of a wrong answer means nothing.
  function(result, o.base, o.exponent, o.modulus);
  mpz_t check;
  mpz_init(check);
  mpz_powm(check, o.gmpBase, o.gmpExponent, o.gmpModulus);
  KeyNumber expected;
  ToKey(expected, check);
  mpz_clear(check);
  if (result != expected) state.SkipWithError("result differs from mpz_powm");
  for (auto _ : state) {
    function(result, o.base, o.exponent, o.modulus);
    benchmark::DoNotOptimize(result);
  }
}

void Gmp(benchmark::State& state) {
  const Operands& o = OperandsFor(static_cast<int>(state.range(0)));
  mpz_t result;
  mpz_init(result);
  for (auto _ : state) {
    mpz_powm(result, o.gmpBase, o.gmpExponent, o.gmpModulus);
    benchmark::DoNotOptimize(result);
  }
  mpz_clear(result);
}

void Sizes(benchmark::internal::Benchmark* b) {
  for (int digits : kDigits) b->Arg(digits);
  b->Unit(benchmark::kMicrosecond);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::RegisterBenchmark("PowerMod", Ours, CryptUtilities::PowerMod)->Apply(Sizes);
  benchmark::RegisterBenchmark("PowerModPlain", Ours, CryptUtilities::PowerModPlain)->Apply(Sizes);
  benchmark::RegisterBenchmark("mpz_powm", Gmp)->Apply(Sizes);
  return BenchSupport::RunWithRatios(argc, argv,
                                     {{"PowerModPlain", "mpz_powm"}, {"PowerMod", "mpz_powm"}});
}
