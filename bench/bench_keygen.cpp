// Key generation time, and the prime search beside the same search with GMP's mpz_powm doing the
// Miller-Rabin powers. Both searches make the same draws and meet the same candidates; only the
// powers differ. Each iteration runs every seed of the list, so both sides do the same work.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <gmp.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <iostream>

#include "genkeys/gen_keys.h"
#include "genkeys/screens.h"
#include "mpc/power_mod.h"
#include "random/random_numbers.h"
#include "quiet_console.h"
#include "ratio_report.h"
#include "shell/terminal.h"

namespace {

using GenKeys::KeyValue;
using GenKeys::PrimeNumber;

constexpr std::array<std::int16_t, 6> kSeeds = {1, 2, 1991, 4242, 12588, -777};

using BenchSupport::QuietConsole;

void ToMpz(mpz_t z, const PrimeNumber& x) {
  mpz_import(z, x.size(), -1, sizeof(MPC::Word), 0, 0, x.data());
}

// The search of GenKeys::FindPrime step by step, with mpz_powm for y := a^m mod n and mpz for the
// squarings.
class GmpSearch {
 public:
  GmpSearch() { mpz_inits(n_, nm1_, m_, a_, y_, nullptr); }
  ~GmpSearch() { mpz_clears(n_, nm1_, m_, a_, y_, nullptr); }
  GmpSearch(const GmpSearch&) = delete;
  GmpSearch& operator=(const GmpSearch&) = delete;

  void FindPrime(PrimeNumber& result, std::uint16_t digits) {
    std::array<char, MPC::kDigitTextSize> text{};
    text[digits - 1] = static_cast<char>('1' + 2 * RandomNumbers::Random(5));
    for (std::size_t position = digits - 2u; position >= 1; --position) {
      text[position] = static_cast<char>('0' + RandomNumbers::Random(10));
    }
    text[0] = static_cast<char>('1' + RandomNumbers::Random(9));
    PrimeNumber candidate;
    MPC::MPFromDecimal(candidate, text);
    while (GenKeys::DivisibleBy3Or5Or17(candidate) || GenKeys::DivisibleBy7Or13(candidate) ||
           GenKeys::DivisibleBy11Or31(candidate) || !PassesMillerRabin(candidate)) {
      Terminal::ConsolePutChar('-');
      MPC::MPAdd(candidate, candidate, MPC::MPTwo);
    }
    Terminal::ConsolePutLineEnd();
    result = candidate;
  }

 private:
  bool PassesMillerRabin(const PrimeNumber& candidate) {
    ToMpz(n_, candidate);
    mpz_sub_ui(nm1_, n_, 1);
    const mp_bitcnt_t s = mpz_scan1(nm1_, 0);
    mpz_tdiv_q_2exp(m_, nm1_, s);
    PrimeNumber base;
    for (int trial = 0; trial < 10; ++trial) {
      Terminal::ConsolePutChar('*');
      GenKeys::RandomBelow(base, candidate);
      ToMpz(a_, base);
      mpz_powm(y_, a_, m_, n_);
      if (mpz_cmp_ui(y_, 1) == 0) continue;
      for (mp_bitcnt_t j = s;;) {
        if (mpz_cmp(y_, nm1_) == 0) break;
        if (--j == 0) return false;
        mpz_mul(y_, y_, y_);
        mpz_mod(y_, y_, n_);
        if (mpz_cmp_ui(y_, 1) == 0) return false;
      }
    }
    return true;
  }

  mpz_t n_, nm1_, m_, a_, y_;
};

std::uint16_t PDigits(std::int64_t keyDigits) { return static_cast<std::uint16_t>((keyDigits - 1) / 2); }
std::uint16_t QDigits(std::int64_t keyDigits) { return static_cast<std::uint16_t>((keyDigits + 2) / 2); }

void OurPrimes(std::int16_t seed, std::int64_t keyDigits, PrimeNumber& p, PrimeNumber& q) {
  RandomNumbers::SetSeed(seed);
  GenKeys::FindPrime(p, PDigits(keyDigits));
  GenKeys::FindPrime(q, QDigits(keyDigits));
}

void GmpPrimes(GmpSearch& search, std::int16_t seed, std::int64_t keyDigits, PrimeNumber& p,
               PrimeNumber& q) {
  RandomNumbers::SetSeed(seed);
  search.FindPrime(p, PDigits(keyDigits));
  search.FindPrime(q, QDigits(keyDigits));
}

// Both searches must find the same primes, or the comparison means nothing.
bool SearchesAgree(std::int64_t keyDigits) {
  GmpSearch search;
  for (const std::int16_t seed : kSeeds) {
    PrimeNumber p1, q1, p2, q2;
    OurPrimes(seed, keyDigits, p1, q1);
    GmpPrimes(search, seed, keyDigits, p2, q2);
    if (p1 != p2 || q1 != q2) return false;
  }
  return true;
}

void PrimeSearch(benchmark::State& state) {
  const QuietConsole quiet;
  if (!SearchesAgree(state.range(0))) state.SkipWithError("the two searches found different primes");
  PrimeNumber p, q;
  for (auto _ : state) {
    for (const std::int16_t seed : kSeeds) {
      OurPrimes(seed, state.range(0), p, q);
      benchmark::DoNotOptimize(q);
    }
  }
}

void PrimeSearchGmp(benchmark::State& state) {
  const QuietConsole quiet;
  GmpSearch search;
  PrimeNumber p, q;
  for (auto _ : state) {
    for (const std::int16_t seed : kSeeds) {
      GmpPrimes(search, seed, state.range(0), p, q);
      benchmark::DoNotOptimize(q);
    }
  }
}

// Key generation without the dialogue: both primes and the key pair.
void KeyGen(benchmark::State& state) {
  const QuietConsole quiet;
  PrimeNumber p, q;
  KeyValue n, d, e;
  for (auto _ : state) {
    for (const std::int16_t seed : kSeeds) {
      OurPrimes(seed, state.range(0), p, q);
      GenKeys::ComputeKeyPair(p, q, n, d, e);
      benchmark::DoNotOptimize(e);
    }
  }
}

void KeyGenGmpPowers(benchmark::State& state) {
  const QuietConsole quiet;
  GmpSearch search;
  PrimeNumber p, q;
  KeyValue n, d, e;
  for (auto _ : state) {
    for (const std::int16_t seed : kSeeds) {
      GmpPrimes(search, seed, state.range(0), p, q);
      GenKeys::ComputeKeyPair(p, q, n, d, e);
      benchmark::DoNotOptimize(e);
    }
  }
}

BENCHMARK(PrimeSearch)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);
BENCHMARK(PrimeSearchGmp)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);
BENCHMARK(KeyGen)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);
BENCHMARK(KeyGenGmpPowers)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return BenchSupport::RunWithRatios(argc, argv,
                                     {{"PrimeSearch", "PrimeSearchGmp"}, {"KeyGen", "KeyGenGmpPowers"}});
}
