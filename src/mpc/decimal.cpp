// Decimal text of a number and back.
#include "mpc/mpc.h"
#include "mpc/mpc_internal.h"
#include "shell/system.h"

namespace MPC {

namespace {

constexpr MPNumber<1> kZero{0};
constexpr MPNumber<1> kTen{10};
constexpr MPNumber<1> kHundred{100};

}  // namespace

void MPToDecimal(std::span<char> s, std::span<const Word> x) {
  // Every number has at least one digit.
  if (s.empty()) Shell::Halt();
  InputCopy copy = CopyOf(x);
  const std::span<Word> value = Widen(copy);
  const std::size_t last = s.size() - 1;

  // Digit pairs, least significant first, gathered as byte values 0..99 at the right end of s.
  std::size_t pos = last;
  for (;;) {
    MPNumber<1> pair;
    MPDivide(value, pair, value, kHundred);
    s[pos] = static_cast<char>(pair[0]);
    if (MPCompare(value, kZero) == 0) break;
    if (pos == 0) Shell::Halt();
    --pos;
  }

  // Spread them as characters from the left; the first pair has no leading zero. The writes stay
  // behind the pairs still to be read whenever the digits fit.
  int v = s[pos];
  std::size_t out = 0;
  if (v > 9) {
    s[0] = static_cast<char>('0' + v / 10);
    out = 1;
  }
  for (;;) {
    if (out > last) Shell::Halt();
    s[out] = static_cast<char>('0' + v % 10);
    ++out;
    ++pos;
    if (pos > last) break;
    v = s[pos];
    if (out > last) Shell::Halt();
    s[out] = static_cast<char>('0' + v / 10);
    ++out;
  }
  if (out <= last) s[out] = '\0';
}

void MPFromDecimal(std::span<Word> x, std::span<const char> s) {
  ClearWords(x, 0, x.size() - 1);
  for (std::size_t i = 0; i < s.size() && s[i] != '\0'; ++i) {
    if (s[i] < '0' || s[i] > '9') Shell::Halt();
    const MPNumber<1> digit{static_cast<Word>(s[i] - '0')};
    // Needs a spare word above the value read so far, as every product does.
    MPMultiply(x, kTen, x);
    MPAdd(x, digit, x);
  }
}

}  // namespace MPC
