// PowerMod, the PowerKey road, the plain square-and-multiply and GMP's mpz_powm on the same
// operands, at the key sizes of the program: a random odd modulus (as every RSA modulus is) of the
// given number of decimal digits (top digit non-zero), a random base below it and a random exponent
// of the same size, as the exponents of a key pair are.
//
// Each benchmark runs one of ours against mpz_powm in short alternating rounds (alternating_ratio.h):
// its counters ratio, ratio_q1 and ratio_q3 are the median and quartiles of ours / mpz_powm per
// round, and a table of them closes the run. PowerKey sets its key up outside the timed rounds, as a
// file's blocks share one set-up.
#include <benchmark/benchmark.h>
#include <gmp.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "alternating_ratio.h"
#include "mpc/crypt_utilities.h"

namespace {

using CryptUtilities::KeyNumber;

constexpr std::array<int, 5> kDigits = {7, 20, 50, 100, 200};
constexpr int kRounds = 61;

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
  const Operands& o = OperandsFor(static_cast<int>(state.range(0)));
  AgainstGmp(state, o, [&](KeyNumber& result) { function(result, o.base, o.exponent, o.modulus); });
}

void WithPowerKey(benchmark::State& state) {
  const Operands& o = OperandsFor(static_cast<int>(state.range(0)));
  CryptUtilities::PowerKey key;
  CryptUtilities::PowerKeySetUp(key, o.exponent, o.modulus);
  AgainstGmp(state, o, [&](KeyNumber& result) { CryptUtilities::PowerMod(result, o.base, key); });
}

void Sizes(benchmark::internal::Benchmark* b) {
  for (int digits : kDigits) b->Arg(digits);
  b->Unit(benchmark::kMicrosecond)->UseManualTime()->Iterations(kRounds);
}

// The usual display, and at the end one line per benchmark with its ratio's median and quartiles.
class RatioTable : public benchmark::BenchmarkReporter {
 public:
  explicit RatioTable(benchmark::BenchmarkReporter* display) : display_(display) {}
  bool ReportContext(const Context& context) override { return display_->ReportContext(context); }
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      const auto median = run.counters.find("ratio");
      if (run.error_occurred || median == run.counters.end()) continue;
      rows_.push_back({run.run_name.function_name + "/" + run.run_name.args,
                       {run.counters.at("ratio_q1").value, median->second.value,
                        run.counters.at("ratio_q3").value}});
    }
    display_->ReportRuns(runs);
  }
  void Finalize() override { display_->Finalize(); }
  void Print(std::ostream& out) const {
    out << "\nours / mpz_powm per round (below 1: ours is faster)\n";
    char line[128];
    std::snprintf(line, sizeof line, "%-20s %8s %8s %8s\n", "benchmark", "q1", "median", "q3");
    out << line;
    for (const auto& [name, q] : rows_) {
      std::snprintf(line, sizeof line, "%-20s %8.3f %8.3f %8.3f\n", name.c_str(), q[0], q[1],
                    q[2]);
      out << line;
    }
  }

 private:
  benchmark::BenchmarkReporter* display_;
  std::vector<std::pair<std::string, std::array<double, 3>>> rows_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::RegisterBenchmark("PowerMod", FourArguments,
                               static_cast<PowerModFunction>(CryptUtilities::PowerMod))
      ->Apply(Sizes);
  benchmark::RegisterBenchmark("PowerKey", WithPowerKey)->Apply(Sizes);
  benchmark::RegisterBenchmark("PowerModPlain", FourArguments,
                               static_cast<PowerModFunction>(CryptUtilities::PowerModPlain))
      ->Apply(Sizes);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioTable table(benchmark::CreateDefaultDisplayReporter());
  benchmark::RunSpecifiedBenchmarks(&table);
  table.Print(table.GetOutputStream());
  benchmark::Shutdown();
  return 0;
}
