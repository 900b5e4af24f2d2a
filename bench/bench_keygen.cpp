// Key generation time, and the prime search, beside the same search done on GMP by the key
// generation model the tests check the program against (oracle/key_model.h): it makes the same
// random draws and meets the same candidates, with GMP doing every piece of arithmetic, the
// Miller-Rabin powers above all. Each call runs every seed of the list, so both sides do the same
// work; the sides alternate in rounds (alternating_ratio.h), and the table at the end gives the
// median and quartiles of ours / GMP.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

#include "alternating_ratio.h"
#include "mpc/key_size.h"
#include "genkeys/gen_keys.h"
#include "oracle/key_model.h"
#include "quiet_console.h"
#include "random/random_numbers.h"
#include "run_report.h"

namespace {

using GenKeys::KeyValue;
using GenKeys::PrimeNumber;

constexpr std::array<std::int16_t, 6> kSeeds = {1, 2, 1991, 4242, 12588, -777};

using BenchSupport::QuietConsole;

unsigned PDigits(std::int64_t keyDigits) { return static_cast<unsigned>((keyDigits - 1) / 2); }
unsigned QDigits(std::int64_t keyDigits) { return static_cast<unsigned>((keyDigits + 2) / 2); }

void OurPrimes(std::int16_t seed, std::int64_t keyDigits, PrimeNumber& p, PrimeNumber& q) {
  RandomNumbers::SetSeed(seed);
  GenKeys::FindPrime(p, PDigits(keyDigits));
  GenKeys::FindPrime(q, QDigits(keyDigits));
}

void OurKeys(std::int16_t seed, std::int64_t keyDigits, KeyValue& n, KeyValue& d, KeyValue& e) {
  PrimeNumber p, q;
  OurPrimes(seed, keyDigits, p, q);
  GenKeys::ComputeKeyPair(p, q, n, d, e);
}

// The model's search writes its progress into a string, as ours writes it to the quiet console.
void GmpPrimes(std::int16_t seed, std::int64_t keyDigits, Oracle::Integer& p, Oracle::Integer& q) {
  RandomNumbers::SetSeed(seed);
  std::string screen;
  p = KeyModel::FindPrime(PDigits(keyDigits), screen);
  q = KeyModel::FindPrime(QDigits(keyDigits), screen);
}

// Both sides must make the same keys, or the comparison means nothing.
bool SidesAgree(std::int64_t keyDigits) {
  for (const std::int16_t seed : kSeeds) {
    KeyValue n, d, e;
    OurKeys(seed, keyDigits, n, d, e);
    RandomNumbers::SetSeed(seed);
    const KeyModel::Generated model = KeyModel::GenerateKeys(static_cast<unsigned>(keyDigits));
    if (KeyModel::FromWords(n) != model.keys.n || KeyModel::FromWords(d) != model.keys.d ||
        KeyModel::FromWords(e) != model.keys.e) {
      return false;
    }
  }
  return true;
}

void PrimeSearch(benchmark::State& state) {
  const QuietConsole quiet;
  if (!SidesAgree(state.range(0))) state.SkipWithError("the two sides made different keys");
  PrimeNumber p, q;
  Oracle::Integer gp, gq;
  BenchSupport::AlternateRounds(
      state,
      [&] {
        for (const std::int16_t seed : kSeeds) OurPrimes(seed, state.range(0), p, q);
        benchmark::DoNotOptimize(q);
      },
      [&] {
        for (const std::int16_t seed : kSeeds) GmpPrimes(seed, state.range(0), gp, gq);
        benchmark::DoNotOptimize(gq.get());
      });
}

// Key generation without the dialogue: both primes and the key pair; on the GMP side the primes
// come from the model's search and the key pair from the program's own code, so that the ratio
// shows what the powers of the search make of the whole.
void KeyGen(benchmark::State& state) {
  const QuietConsole quiet;
  if (!SidesAgree(state.range(0))) state.SkipWithError("the two sides made different keys");
  KeyValue n, d, e;
  Oracle::Integer gp, gq;
  BenchSupport::AlternateRounds(
      state,
      [&] {
        for (const std::int16_t seed : kSeeds) OurKeys(seed, state.range(0), n, d, e);
        benchmark::DoNotOptimize(e);
      },
      [&] {
        for (const std::int16_t seed : kSeeds) {
          GmpPrimes(seed, state.range(0), gp, gq);
          GenKeys::ComputeKeyPair(KeyModel::ToWords<MPC::kPrimeWords>(gp),
                                  KeyModel::ToWords<MPC::kPrimeWords>(gq), n, d, e);
          benchmark::DoNotOptimize(e);
        }
      });
}

BENCHMARK(PrimeSearch)->Arg(100)->Arg(200)->Iterations(9)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(KeyGen)->Arg(100)->Arg(200)->Iterations(9)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return BenchSupport::RunWithReport(argc, argv, [] {},
                                     [](const BenchSupport::RunReport& report, std::FILE* out) {
                                       BenchSupport::PrintRatios(report, out, "GMP");
                                     });
}
