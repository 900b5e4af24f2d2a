// Shared by the arithmetic tests: numbers of a chosen capacity, GMP as the oracle, hex for failure
// messages, the halt expectation, and the roads of the modular power chosen one by one.
#pragma once

#include <gmp.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "mpc/montgomery_avx2.h"
#include "mpc/montgomery_vector.h"
#include "mpc/mpc.h"
#include "mpc/power_mod.h"
#include "oracle/gmp_integer.h"

namespace MpcTest {

using MPC::Word;
using Words = std::vector<Word>;

// Stands in for whatever an output array held before the call.
inline constexpr Word kGarbage = 0xA5C3;

// The halt notice goes to the console; a death test matches standard error, so send both there.
#define EXPECT_HALT(statement)              \
  EXPECT_EXIT(                              \
      {                                     \
        dup2(STDERR_FILENO, STDOUT_FILENO); \
        statement;                          \
      },                                    \
      testing::ExitedWithCode(1), "HALT called")

// Table rows print as their names, in test lists and failure messages; each test file brings this
// in with `using MpcTest::PrintTo;` beside its rows.
template <class Row>
requires requires(const Row& row) { std::string(row.name); }
void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

// value in an array of `capacity` words.
inline Words Number(std::uint64_t value, std::size_t capacity) {
  Words w(capacity, 0);
  for (std::size_t i = 0; value != 0; ++i, value >>= 16) {
    if (i >= capacity) {
      ADD_FAILURE() << "test value does not fit " << capacity << " words";
      break;
    }
    w[i] = static_cast<Word>(value);
  }
  return w;
}

inline Words Garbage(std::size_t capacity) { return Words(capacity, kGarbage); }


// Most significant word first, for failure messages; the capacity in brackets.
inline std::string Hex(std::span<const Word> w) {
  std::size_t top = w.size();
  while (top > 1 && w[top - 1] == 0) --top;
  std::string s;
  char buffer[8];
  for (std::size_t i = top; i-- > 0;) {
    std::snprintf(buffer, sizeof buffer, i + 1 == top ? "%X" : "%04X", unsigned{w[i]});
    s += buffer;
  }
  return (s.empty() ? "0" : s) + " [" + std::to_string(w.size()) + "]";
}

// 2^bits - 1 and 2^bits + 1, in as many words as they need.
inline Words OnesOfBits(std::size_t bits) {
  Words n((bits + 15) / 16, 0);
  for (std::size_t b = 0; b < bits; ++b) n[b / 16] |= static_cast<Word>(1u << (b % 16));
  return n;
}

inline Words PowerOfTwoPlusOne(std::size_t bits) {
  Words n(bits / 16 + 1, 0);
  n[0] = 1;
  n[bits / 16] |= static_cast<Word>(1u << (bits % 16));
  return n;
}

// What every modular power must give, in a KeyNumber's words: mpz_powm, except that an exponent
// of zero gives 1 whatever the modulus, 1 and 0 included.
inline Words ExpectedPower(std::span<const Word> base, std::span<const Word> exponent,
                           std::span<const Word> modulus) {
  Oracle::Integer b(base), e(exponent), m(modulus), r;
  if (mpz_sgn(e.get()) == 0) {
    mpz_set_ui(r.get(), 1);
  } else {
    mpz_powm(r.get(), b.get(), e.get(), m.get());
  }
  return r.ToWords(MPC::kKeyWords);
}

// w in a KeyNumber; every word of w beyond it must be zero.
inline MPC::KeyNumber Key(std::span<const Word> w) {
  MPC::KeyNumber k{};
  for (std::size_t i = 0; i < w.size(); ++i) {
    if (i < k.size()) {
      k[i] = w[i];
    } else if (w[i] != 0) {
      ADD_FAILURE() << "test value does not fit a KeyNumber";
    }
  }
  return k;
}

// The roads of PowerModBlocks besides the plain one, each chosen explicitly, so that every road is
// tested wherever it serves a modulus, whichever the program would take there.
struct NamedRoad {
  const char* name;
  MPC::PowerRoad road;
};

// Random operands for the lanes roads' tests, from GMP's own generator and a fixed seed.
class Random {
 public:
  explicit Random(unsigned long seed) {
    gmp_randinit_mt(state_);
    gmp_randseed_ui(state_, seed);
  }
  Random(const Random&) = delete;
  Random& operator=(const Random&) = delete;
  ~Random() { gmp_randclear(state_); }

  // An odd number of exactly `bits` bits.
  void OddOfBits(Oracle::Integer& z, std::size_t bits) {
    mpz_urandomb(z.get(), state_, bits);
    mpz_setbit(z.get(), bits - 1);
    mpz_setbit(z.get(), 0);
  }
  void Below(Oracle::Integer& z, const Oracle::Integer& limit) {
    mpz_urandomm(z.get(), state_, limit.get());
  }
  void Bits(Oracle::Integer& z, std::size_t bits) { mpz_urandomb(z.get(), state_, bits); }
  unsigned long Next(unsigned long n) { return gmp_urandomm_ui(state_, n); }

 private:
  gmp_randstate_t state_;
};

// The vector and AVX2 roads serve only where the processor has them.
inline constexpr NamedRoad kFastRoads[] = {{"OneWord", MPC::PowerRoad::kOneWord},
                                           {"ShortLanes", MPC::PowerRoad::kShortLanes},
                                           {"General", MPC::PowerRoad::kGeneral},
                                           {"Vector", MPC::PowerRoad::kVector},
                                           {"Avx2", MPC::PowerRoad::kAvx2}};

// Why this machine cannot take `road`, or nothing where it can: a test that needs the road skips
// with this reason, so that a run on another processor says what it did not test.
inline std::string RoadMissing(MPC::PowerRoad road) {
  if (road == MPC::PowerRoad::kVector && !MPC::VectorRoadAvailable()) {
#ifdef QUORVANEL_SCALAR_ROADS_ONLY
    return "the vector road: this test build makes every processor-feature road unavailable "
           "(QUORVANEL_SCALAR_ROADS_ONLY)";
#elif defined(__x86_64__)
    return "the vector road: this processor or its operating system lacks AVX512F and AVX512IFMA "
           "with the opmask and 512-bit state saved";
#else
    return "the vector road: it exists only on x86-64";
#endif
  }
  if (road == MPC::PowerRoad::kAvx2 && !MPC::Avx2RoadAvailable()) {
#ifdef QUORVANEL_SCALAR_ROADS_ONLY
    return "the AVX2 road: this test build makes every processor-feature road unavailable "
           "(QUORVANEL_SCALAR_ROADS_ONLY)";
#else
    return "the AVX2 road: this processor or its operating system lacks AVX2 with the 256-bit "
           "state saved";
#endif
  }
  return {};
}

// base ^ exponent mod modulus through a key set up on `road`, as a batch of one into an array of
// garbage; nothing when the road does not serve the modulus.
inline std::optional<MPC::KeyNumber> PowerOnRoad(MPC::PowerRoad road, const MPC::KeyNumber& base,
                                                 const MPC::KeyNumber& exponent,
                                                 const MPC::KeyNumber& modulus) {
  MPC::PowerKey key;
  if (!MPC::PowerKeySetUp(key, exponent, modulus, road)) return std::nullopt;
  MPC::KeyNumber result;
  result.fill(kGarbage);
  MPC::PowerModBlocks(std::span(&result, 1), std::span(&base, 1), key);
  return result;
}

}  // namespace MpcTest
