// Decimal text and back, checked against GMP. Byte 0 picks the direction and byte 1 the capacity
// of the number (1 to 64 words) or of the text (1 to 320 characters); the rest is the text, or the
// number's words, least significant first.
#include <gmp.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "mpc/mpc.h"

namespace {

using MPC::Word;

std::string GmpDecimal(const std::vector<Word>& words) {
  mpz_t x;
  mpz_init(x);
  if (!words.empty()) mpz_import(x, words.size(), -1, sizeof(Word), 0, 0, words.data());
  std::string text(mpz_sizeinbase(x, 10) + 2, '\0');
  mpz_get_str(text.data(), 10, x);
  mpz_clear(x);
  text.resize(text.find('\0'));
  return text;
}

std::size_t SignificantWords(const std::vector<Word>& words) {
  std::size_t n = words.size();
  while (n > 0 && words[n - 1] == 0) --n;
  return n;
}

// Text to number: a non-digit before the first 0 halts; so does a value that the number's words
// cannot hold. A value that leaves a spare word must come out exactly.
void FromDecimal(std::size_t capacity, const std::string& text) {
  const std::string digits = text.substr(0, text.find('\0'));
  const bool allDigits = std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
  std::vector<Word> x(capacity, 0xA5A5);
  FuzzSupport::Stopped stop;
  const bool converted = FuzzSupport::RunUntilStop([&] { MPC::MPFromDecimal(x, text); }, stop);
  if (!converted && !stop.halt) FuzzSupport::Fail("stopped without a halt");
  if (!allDigits) {
    if (converted) FuzzSupport::Fail("took a non-digit");
    return;
  }
  mpz_t value;
  mpz_init_set_str(value, digits.empty() ? "0" : digits.c_str(), 10);
  const std::size_t words = (mpz_sizeinbase(value, 2) + 15) / 16;
  const bool zero = mpz_sgn(value) == 0;
  mpz_clear(value);
  if (converted) {
    if (!zero && words > capacity) FuzzSupport::Fail("value too large for the number, no halt");
    const std::string expected = digits.empty() ? "0" : digits.substr(std::min(digits.find_first_not_of('0'), digits.size() - 1));
    if (GmpDecimal(x) != expected) FuzzSupport::Fail("wrong value");
  } else if (zero || words < capacity) {
    FuzzSupport::Fail("halted on a value that fits");
  }
}

// Number to text: halts exactly when the digits do not fit the text; a 0 follows them when there
// is room. The text read back gives the number again.
void ToDecimal(std::size_t textSize, const std::vector<Word>& x) {
  const std::string expected = GmpDecimal(x);
  std::string text(textSize, '#');
  FuzzSupport::Stopped stop;
  const bool converted = FuzzSupport::RunUntilStop([&] { MPC::MPToDecimal(text, x); }, stop);
  if (converted != (expected.size() <= textSize)) FuzzSupport::Fail("halt does not match the length");
  if (!converted) {
    if (!stop.halt) FuzzSupport::Fail("stopped without a halt");
    return;
  }
  if (text.compare(0, expected.size(), expected) != 0) FuzzSupport::Fail("wrong digits");
  if (expected.size() < textSize && text[expected.size()] != '\0') FuzzSupport::Fail("no closing 0");
  std::vector<Word> back(std::max<std::size_t>(SignificantWords(x) + 1, 1), 0);
  MPC::MPFromDecimal(back, text);
  back.resize(x.size() > back.size() ? x.size() : back.size(), 0);
  std::vector<Word> same = x;
  same.resize(back.size(), 0);
  if (back != same) FuzzSupport::Fail("round trip differs");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::string rest(reinterpret_cast<const char*>(data + 2), size - 2);
  if (data[0] & 1) {
    FromDecimal(1 + data[1] % 64, rest);
  } else {
    std::vector<Word> x(std::min<std::size_t>(rest.size() / 2, 64), 0);
    for (std::size_t w = 0; w < x.size(); ++w) {
      x[w] = static_cast<Word>(static_cast<std::uint8_t>(rest[2 * w]) | static_cast<std::uint8_t>(rest[2 * w + 1]) << 8);
    }
    if (x.empty()) x.push_back(0);
    ToDecimal(1 + (static_cast<std::size_t>(data[1]) * 5) % 320, x);
  }
  return 0;
}
