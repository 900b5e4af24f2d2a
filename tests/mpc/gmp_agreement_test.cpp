// Seeded random operands against GMP: every operation, with capacities at and above the smallest
// each rule allows, garbage in the outputs and, now and then, an output that is also an input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "mpc/power_mod.h"
#include "mpc/mpc.h"
#include "mpc/mpc_internal.h"
#include "mpc_test_support.h"

namespace {

using MpcTest::Hex;
using Oracle::Integer;
using MpcTest::Word;
using MpcTest::Words;

// A seeded source of test numbers: the same seed gives the same run of draws, so a failing trial
// comes back on the next run. Since all draws share one generator, adding or removing one changes
// the operands of the trials after it.
class Operands {
 public:
  explicit Operands(std::uint64_t seed) : random_(seed) {}

  // Gives 0 to n - 1. n must not be zero, as it is the divisor of a remainder.
  std::size_t Below(std::size_t n) { return static_cast<std::size_t>(random_() % n); }
  bool OneIn(std::size_t n) { return Below(n) == 0; }

  // Mostly uniform, but often the words that sit at the edges of carries, borrows and trial
  // quotients.
  Word NextWord() {
    static constexpr Word kEdges[] = {0, 1, 0x7FFF, 0x8000, 0xFFFE, 0xFFFF};
    // One word in three comes from the table, so long numbers often hold several edge words side
    // by side, where a carry or borrow has to run on.
    if (OneIn(3)) return kEdges[Below(std::size(kEdges))];
    return static_cast<Word>(random_());
  }

  // `significant` words with a non-zero top word, in an array of `capacity` words.
  Words Value(std::size_t significant, std::size_t capacity) {
    Words w(capacity, 0);
    for (std::size_t i = 0; i < significant; ++i) w[i] = NextWord();
    // A zero top word is replaced by 1 to 0xFFFF, which makes the significant length exact; the
    // tests size their result arrays from it. With `significant` 0 the number is zero. `capacity`
    // must not be less than `significant`, or the loop above writes past the array.
    if (significant > 0 && w[significant - 1] == 0) w[significant - 1] = 1 + Below(0xFFFF);
    return w;
  }

  // Room above a requirement: usually none or one word, sometimes a few.
  std::size_t Extra() {
    static constexpr std::size_t kChoices[] = {0, 0, 0, 1, 1, 2, 5};
    // Three of the seven choices are 0, so about 43% of the arrays get no spare word at all.
    return kChoices[Below(std::size(kChoices))];
  }

 private:
  std::mt19937_64 random_;
};

std::size_t Significant(const Words& w) { return MPC::SignificantWords(w); }

// Places x in an array of `capacity` words (capacity at least its significant length).
Words Resized(Words x, std::size_t capacity) {
  // The array is taken by value, so the caller's copy keeps its size. Cutting it drops only zero
  // words as long as the capacity rule above is kept.
  x.resize(capacity, 0);
  return x;
}

TEST(GmpAgreement, AddSubtractCompare) {
  Operands random(0x5EED0001);
  for (int trial = 0; trial < 4000; ++trial) {
    const std::size_t la = random.Below(46);
    // Numbers of equal length in at least a quarter of the trials, so that the comparison is
    // settled by the words and not by the lengths.
    const std::size_t lb = random.OneIn(4) ? la : random.Below(46);
    // A number of no words still gets an array of one, from the (la == 0) term.
    Words a = random.Value(la, la + random.Extra() + (la == 0));
    const Words b = random.Value(lb, lb + random.Extra() + (lb == 0));
    // Must come before the GMP copies are made below, which would otherwise hold the old a. The
    // two arrays may differ in capacity, so equality has to ignore zero words on top.
    if (random.OneIn(8)) a = Resized(b, b.size() + random.Extra());  // equal values
    const Oracle::Integer ga(a), gb(b);
    const std::string operands = Hex(a) + " and " + Hex(b);

    const int order = MPC::MPCompare(a, b);
    // Both results are reduced to -1, 0 or 1, because mpz_cmp promises only the sign of its
    // answer.
    ASSERT_EQ((order > 0) - (order < 0),
              (mpz_cmp(ga.get(), gb.get()) > 0) - (mpz_cmp(ga.get(), gb.get()) < 0))
        << operands;

    Oracle::Integer sum;
    mpz_add(sum.get(), ga.get(), gb.get());
    const std::size_t sumWords = std::max<std::size_t>(sum.Words16(), 1) + random.Extra();
    Words result = MpcTest::Garbage(sumWords);
    // Sometimes a + b into a's own array: x := x + b.
    const bool alias = sumWords >= Significant(a) && random.OneIn(4);
    if (alias) {
      // The array starts as a's value and serves as both input and output, so a word of a that is
      // overwritten too early would spoil the sum.
      result = Resized(a, sumWords);
      MPC::MPAdd(result, result, b);
    } else {
      MPC::MPAdd(result, a, b);
    }
    // The whole array is compared, so the words above the sum must have been cleared of their
    // garbage.
    ASSERT_EQ(result, sum.ToWords(sumWords)) << "add " << operands << (alias ? " aliased" : "");

    // Subtract the smaller from the larger; the result needs the larger's significant length.
    const bool aLarger = order >= 0;
    const Words& big = aLarger ? a : b;
    const Words& small = aLarger ? b : a;
    Oracle::Integer difference;
    mpz_sub(difference.get(), Oracle::Integer(big).get(), Oracle::Integer(small).get());
    // The size follows the larger operand and not the difference: 0x10000 - 1 = 0xFFFF fills one
    // word, but the result array still gets two.
    const std::size_t differenceWords = std::max<std::size_t>(Significant(big), 1) + random.Extra();
    result = MpcTest::Garbage(differenceWords);
    MPC::MPSubtract(result, big, small);
    ASSERT_EQ(result, difference.ToWords(differenceWords)) << "subtract " << operands;
  }
}

TEST(GmpAgreement, Multiply) {
  Operands random(0x5EED0002);
  for (int trial = 0; trial < 3000; ++trial) {
    // Zero is forced in one trial of 20, on top of the times the length drawn from 0 to 44 comes
    // out as 0.
    const std::size_t la = random.OneIn(20) ? 0 : random.Below(45);
    const std::size_t lb = random.OneIn(20) ? 0 : random.Below(45);
    const Words a = random.Value(la, std::max<std::size_t>(la, 1) + random.Extra());
    const Words b = random.Value(lb, std::max<std::size_t>(lb, 1) + random.Extra());
    Oracle::Integer product;
    mpz_mul(product.get(), Oracle::Integer(a).get(), Oracle::Integer(b).get());
    // la + lb words are required even when the product's top word is zero.
    const std::size_t resultWords =
        (la == 0 || lb == 0 ? 1 + random.Below(3) : la + lb) + random.Extra();
    Words result = MpcTest::Garbage(resultWords);
    const int shape = static_cast<int>(random.Below(4));
    // When b is zero the result array can be shorter than a, and then a cannot be placed in it;
    // such a trial takes the plain call at the end.
    if (shape == 0 && resultWords >= la) {  // x := x * b
      result = Resized(a, resultWords);
      MPC::MPMultiply(result, result, b);
    } else if (shape == 1 && resultWords >= la + la) {  // x := x * x
      // Squaring needs twice a's length, whatever b's is. The expected product is worked out again
      // below, since the one above is a * b.
      result = Resized(a, resultWords);
      MPC::MPMultiply(result, result, result);
      mpz_mul(product.get(), Oracle::Integer(a).get(), Oracle::Integer(a).get());
    } else {
      MPC::MPMultiply(result, a, b);
    }
    ASSERT_EQ(result, product.ToWords(resultWords))
        << Hex(a) << " * " << Hex(b) << " shape " << shape;
  }
}

TEST(GmpAgreement, Divide) {
  Operands random(0x5EED0003);
  for (int trial = 0; trial < 6000; ++trial) {
    // At least one word with a non-zero top, so the divisor is never zero.
    const std::size_t lb = 1 + random.Below(44);
    const Words b0 = random.Value(lb, lb);
    const Oracle::Integer gb(b0);
    // Dividends around multiples of the divisor as well as independent ones.
    Oracle::Integer ga;
    const int shape = static_cast<int>(random.Below(4));
    if (shape == 0) {
      mpz_set(ga.get(), Oracle::Integer(random.Value(random.Below(89), 89)).get());
    } else {
      mpz_mul(ga.get(), gb.get(), Oracle::Integer(random.Value(random.Below(44), 44)).get());
      if (shape == 1) {
        // The addend has up to lb words and may exceed the divisor, in which case it raises the
        // quotient as well.
        mpz_add(ga.get(), ga.get(), Oracle::Integer(random.Value(random.Below(lb + 1), 45)).get());
      } else if (shape == 2 && mpz_sgn(ga.get()) > 0) {
        // One below a multiple gives the largest remainder, b - 1. For 1 * b it gives a dividend
        // just under the divisor. The sign test keeps the dividend from going negative. Shape 3
        // leaves the exact multiple, with remainder 0.
        mpz_sub_ui(ga.get(), ga.get(), 1);
      }
    }
    const std::size_t la = ga.Words16();
    const bool longDivision = lb >= 2 && mpz_cmp(ga.get(), gb.get()) >= 0;
    // The long division needs a spare word above each input; nothing else does.
    const std::size_t spare = longDivision ? 1 : 0;
    Words a = ga.ToWords(std::max<std::size_t>(la + spare, 1) + random.Extra());
    Words b = Resized(b0, lb + spare + random.Extra());

    Oracle::Integer q, r;
    mpz_fdiv_qr(q.get(), r.get(), ga.get(), gb.get());
    // A dividend of 5 words over a divisor of 3 has a quotient of at most 5 - 3 + 1 = 3 words. A
    // dividend below a longer divisor has quotient 0 and is itself the remainder, hence la words
    // for the remainder in that case.
    const std::size_t quotientNeed = lb == 1 ? la : (longDivision ? la - lb + 1 : 0);
    const std::size_t remainderNeed = longDivision || lb == 1 ? lb : la;
    const std::string operands = Hex(a) + " / " + Hex(b);
    // The expected values and the failure text were taken above, before this call overwrites both
    // inputs.
    if (random.OneIn(4)) {  // quotient into the dividend's array, remainder into the divisor's
      const std::size_t quotientWords = a.size();
      const std::size_t remainderWords = b.size();
      MPC::MPDivide(a, b, a, b);
      ASSERT_EQ(a, q.ToWords(quotientWords)) << operands << " aliased";
      ASSERT_EQ(b, r.ToWords(remainderWords)) << operands << " aliased";
      continue;
    }
    const std::size_t quotientWords = std::max<std::size_t>(quotientNeed, 1) + random.Extra();
    const std::size_t remainderWords = std::max<std::size_t>(remainderNeed, 1) + random.Extra();
    Words quotient = MpcTest::Garbage(quotientWords);
    Words remainder = MpcTest::Garbage(remainderWords);
    MPC::MPDivide(quotient, remainder, a, b);
    ASSERT_EQ(quotient, q.ToWords(quotientWords)) << operands;
    ASSERT_EQ(remainder, r.ToWords(remainderWords)) << operands;
  }
}

TEST(GmpAgreement, DecimalRoundTrip) {
  Operands random(0x5EED0004);
  for (int trial = 0; trial < 2000; ++trial) {
    const std::size_t digits = 1 + random.Below(200);
    std::string text;
    // Up to three leading zeros, which the reader must skip and which `canonical` does not have.
    if (random.OneIn(5)) text.append(random.Below(4), '0');
    text += static_cast<char>('1' + random.Below(9));
    for (std::size_t i = 1; i < digits; ++i) text += static_cast<char>('0' + random.Below(10));
    const Oracle::Integer expected(text.c_str());
    const std::string canonical = expected.Decimal();

    // Read back from a NUL-ended text or from an array the digits fill.
    const std::size_t words = expected.Words16() + 1 + random.Extra();
    Words x = MpcTest::Garbage(words);
    std::vector<char> input(text.begin(), text.end());
    // Without this the digits fill the array to its last character, and the reader has to stop at
    // the array's end instead of at a NUL.
    if (random.OneIn(2)) input.resize(input.size() + 1 + random.Below(10), '\0');
    MPC::MPFromDecimal(x, input);
    ASSERT_EQ(x, expected.ToWords(words)) << text;

    // Either exactly the digits, with no room for a NUL, or 201 characters: the 200 digits a text
    // can have here and a NUL. The strnlen below copes with both.
    std::vector<char> s(random.OneIn(3) ? canonical.size() : 201, 'x');
    MPC::MPToDecimal(s, x);
    ASSERT_EQ(std::string(s.data(), strnlen(s.data(), s.size())), canonical) << Hex(x);
  }
}

TEST(GmpAgreement, PowerModOnKeySizes) {
  Operands random(0x5EED0005);
  using MPC::KeyNumber;
  for (int trial = 0; trial < 300; ++trial) {
    const std::size_t lm = 1 + random.Below(42);
    // The low bit is left as drawn, so even moduli occur too and PowerMod has to handle them.
    const Words m = random.Value(lm, MPC::kKeyWords);
    Oracle::Integer gm(m);
    Oracle::Integer gbase(random.Value(lm, MPC::kKeyWords));
    mpz_mod(gbase.get(), gbase.get(), gm.get());
    const Words e =
        random.Value(random.OneIn(20) ? 0 : 1 + random.Below(42), MPC::kKeyWords);
    const Oracle::Integer ge(e);
    Oracle::Integer expected;
    // With a modulus of 1 mpz_powm would give 0 here, while both functions under test are expected
    // to give 1.
    if (mpz_sgn(ge.get()) == 0) {
      mpz_set_ui(expected.get(), 1);
    } else {
      mpz_powm(expected.get(), gbase.get(), ge.get(), gm.get());
    }

    KeyNumber base, exponent, modulus;
    const Words baseWords = gbase.ToWords(MPC::kKeyWords);
    std::copy(baseWords.begin(), baseWords.end(), base.begin());
    std::copy(e.begin(), e.end(), exponent.begin());
    std::copy(m.begin(), m.end(), modulus.begin());
    const Words want = expected.ToWords(MPC::kKeyWords);
    const std::string operands = Hex(baseWords) + " ^ " + Hex(e) + " mod " + Hex(m);

    KeyNumber result;
    result.fill(MpcTest::kGarbage);
    MPC::PowerModPlain(result, base, exponent, modulus);
    ASSERT_EQ(Words(result.begin(), result.end()), want) << "PowerModPlain " << operands;
    // Filled again, or the right answer left by PowerModPlain would hide a PowerMod that writes
    // nothing.
    result.fill(MpcTest::kGarbage);
    MPC::PowerMod(result, base, exponent, modulus);
    ASSERT_EQ(Words(result.begin(), result.end()), want) << "PowerMod " << operands;
  }
}

}  // namespace
