// The one-word road: set-up, the product and the right-to-left power, for up to eight blocks at
// once.
#include "mpc/montgomery_word.h"

#include <algorithm>
#include <cstddef>

#include "mpc/montgomery_internal.h"
#include "mpc/mpc_internal.h"
#include "mpc/power_roads.h"

namespace MPC {

using namespace MontgomeryInternal;

namespace {

// How many powers run side by side: enough independent products to fill the multiplier while
// each waits for the one before it (eight measure faster than four, and four than two).
constexpr std::size_t kWordLanes = 8;

// t / R mod n, below n, for t below n * R.
[[gnu::always_inline]] inline std::uint64_t WordReduce(const MontgomeryWordContext& context,
                                                       Wide t) {
  const auto low = static_cast<std::uint64_t>(t);
  const auto high = static_cast<std::uint64_t>(t >> 64);
  const std::uint64_t m = low * context.inverse;
  const auto subtrahend =
      static_cast<std::uint64_t>((static_cast<Wide>(m) * context.modulus) >> 64);
  const std::uint64_t difference = high - subtrahend;
  return high < subtrahend ? difference + context.modulus : difference;
}

[[gnu::always_inline]] inline std::uint64_t WordProduct(const MontgomeryWordContext& context,
                                                        std::uint64_t a, std::uint64_t b) {
  return WordReduce(context, static_cast<Wide>(a) * b);
}

// values[l] := values[l] ^ exponent mod n for Lanes values, any words, by right-to-left
// square-and-multiply: the squarings form each value's only chain, each multiplication overlaps
// the next squaring, and the lanes overlap one another. The exponent has `bits` bits, at least
// one. A function of its own for each count of lanes: inlined into the conversions around it, it
// measured slower.
template <std::size_t Lanes>
[[gnu::noinline]] void WordPowers(const MontgomeryWordContext& context, std::uint64_t* values,
                                  std::span<const Word> exponent, std::size_t bits) {
  std::uint64_t power[Lanes];
  std::uint64_t acc[Lanes];
  // Any word times R^2 is below n * R, so a base need not be below n.
  for (std::size_t l = 0; l < Lanes; ++l) {
    power[l] = WordProduct(context, values[l], context.rSquared);
  }
  // The product starts as the power of the lowest set bit, so it needs no form of 1.
  std::size_t i = 0;
  for (; !BitOf(exponent, i); ++i) {
    for (std::size_t l = 0; l < Lanes; ++l) power[l] = WordProduct(context, power[l], power[l]);
  }
  for (std::size_t l = 0; l < Lanes; ++l) acc[l] = power[l];
  for (++i; i < bits; ++i) {
    for (std::size_t l = 0; l < Lanes; ++l) power[l] = WordProduct(context, power[l], power[l]);
    if (BitOf(exponent, i)) {
      for (std::size_t l = 0; l < Lanes; ++l) acc[l] = WordProduct(context, acc[l], power[l]);
    }
  }
  // Out of the form: acc * 1 / R.
  for (std::size_t l = 0; l < Lanes; ++l) values[l] = WordReduce(context, acc[l]);
}

}  // namespace

bool MontgomeryWordSetUp(MontgomeryWordContext& context, std::span<const Word> modulus) {
  if (SignificantWords(modulus) > 4) return false;
  const std::uint64_t n = QuadOf(modulus, 0);
  if ((n & 1) == 0 || n == 1) return false;
  const std::uint64_t rModN = (std::uint64_t{0} - n) % n;
  context.modulus = n;
  context.inverse = InverseOfOdd(n);
  context.rSquared = static_cast<std::uint64_t>((static_cast<Wide>(rModN) << 64) % n);
  return true;
}

// A base no longer than the modulus fits one word. Each group's bases are all read before any of
// its results is written.
void OneWordPowers(const PowerKey& key, std::span<KeyNumber> results,
                   std::span<const KeyNumber> bases) {
  for (std::size_t first = 0; first < results.size(); first += kWordLanes) {
    const std::size_t count = std::min(kWordLanes, results.size() - first);
    std::uint64_t values[kWordLanes];
    for (std::size_t k = 0; k < count; ++k) values[k] = QuadOf(bases[first + k], 0);
    WithConstant<1, kWordLanes>(count, [&](auto lanes) {
      WordPowers<lanes>(key.word, values, ExponentOf(key), key.exponentBits);
    });
    for (std::size_t k = 0; k < count; ++k) WordsOfQuads(results[first + k], &values[k], 1);
  }
}

}  // namespace MPC
