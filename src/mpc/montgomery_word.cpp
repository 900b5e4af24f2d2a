// The one-word Montgomery road: set-up, the product and the right-to-left power, for up to eight
// values at once.
#include "mpc/montgomery_word.h"

#include <algorithm>
#include <cstddef>

namespace MPC {

namespace {

__extension__ typedef unsigned __int128 Wide;

// How many powers run side by side: enough independent products to fill the multiplier while
// each waits for the one before it (eight measure faster than four, and four than two).
constexpr std::size_t kLanes = 8;

// t / R mod n, below n, for t below n * R.
[[gnu::always_inline]] inline std::uint64_t Reduce(const MontgomeryWordContext& context, Wide t) {
  const auto low = static_cast<std::uint64_t>(t);
  const auto high = static_cast<std::uint64_t>(t >> 64);
  const std::uint64_t m = low * context.inverse;
  const auto subtrahend =
      static_cast<std::uint64_t>((static_cast<Wide>(m) * context.modulus) >> 64);
  const std::uint64_t difference = high - subtrahend;
  return high < subtrahend ? difference + context.modulus : difference;
}

[[gnu::always_inline]] inline std::uint64_t Multiply(const MontgomeryWordContext& context,
                                                     std::uint64_t a, std::uint64_t b) {
  return Reduce(context, static_cast<Wide>(a) * b);
}

bool BitOf(std::span<const Word> x, std::size_t bit) { return (x[bit / 16] >> (bit % 16)) & 1; }

// Right-to-left square-and-multiply on Lanes values: the squarings form each value's only chain,
// each multiplication overlaps the next squaring, and the lanes overlap one another. power[l] is
// in the form, values[l] receives its power out of the form; the exponent has `bits` bits, at
// least one.
template <std::size_t Lanes>
[[gnu::always_inline]] inline void PowerOfForm(const MontgomeryWordContext& context,
                                               std::uint64_t* power, std::uint64_t* values,
                                               std::span<const Word> exponent, std::size_t bits) {
  std::uint64_t acc[Lanes];
  // The product starts as the power of the lowest set bit, so it needs no form of 1.
  std::size_t i = 0;
  for (; !BitOf(exponent, i); ++i) {
    for (std::size_t l = 0; l < Lanes; ++l) power[l] = Multiply(context, power[l], power[l]);
  }
  for (std::size_t l = 0; l < Lanes; ++l) acc[l] = power[l];
  for (++i; i < bits; ++i) {
    for (std::size_t l = 0; l < Lanes; ++l) power[l] = Multiply(context, power[l], power[l]);
    if (BitOf(exponent, i)) {
      for (std::size_t l = 0; l < Lanes; ++l) acc[l] = Multiply(context, acc[l], power[l]);
    }
  }
  // Out of the form: acc * 1 / R.
  for (std::size_t l = 0; l < Lanes; ++l) values[l] = Reduce(context, acc[l]);
}

template <std::size_t Lanes>
void PowerLanes(const MontgomeryWordContext& context, std::uint64_t* values,
                std::span<const Word> exponent, std::size_t bits) {
  std::uint64_t power[Lanes];
  // Any word times R^2 is below n * R, so a base need not be below n.
  for (std::size_t l = 0; l < Lanes; ++l) power[l] = Multiply(context, values[l], context.rSquared);
  PowerOfForm<Lanes>(context, power, values, exponent, bits);
}

// The word of a modulus of at most four words, 0 for a longer one.
std::uint64_t ModulusWord(std::span<const Word> modulus) {
  std::uint64_t n = 0;
  for (std::size_t i = 0; i < modulus.size(); ++i) {
    if (i >= 4 && modulus[i] != 0) return 0;
    if (i < 4) n |= static_cast<std::uint64_t>(modulus[i]) << (16 * i);
  }
  return n;
}

// Each Newton step doubles the correct low bits of 1/n, starting from 3 (n * n = 1 mod 8).
std::uint64_t InverseOf(std::uint64_t n) {
  std::uint64_t inverse = n;
  for (int step = 0; step < 5; ++step) inverse *= 2 - n * inverse;
  return inverse;
}

// Significant bits of the exponent; 0 for zero.
std::size_t BitLength(std::span<const Word> exponent) {
  std::size_t words = exponent.size();
  while (words > 0 && exponent[words - 1] == 0) --words;
  if (words == 0) return 0;
  return 16 * words - static_cast<std::size_t>(__builtin_clz(exponent[words - 1]) - 16);
}

}  // namespace

bool MontgomeryWordSetUp(MontgomeryWordContext& context, std::span<const Word> modulus) {
  const std::uint64_t n = ModulusWord(modulus);
  if ((n & 1) == 0 || n == 1) return false;
  const std::uint64_t rModN = (std::uint64_t{0} - n) % n;
  context.modulus = n;
  context.inverse = InverseOf(n);
  context.rSquared = static_cast<std::uint64_t>((static_cast<Wide>(rModN) << 64) % n);
  return true;
}

void MontgomeryWordPowers(const MontgomeryWordContext& context, std::span<std::uint64_t> values,
                          std::span<const Word> exponent) {
  const std::size_t bits = BitLength(exponent);
  if (bits == 0) {
    std::fill(values.begin(), values.end(), std::uint64_t{1});
    return;
  }
  std::size_t i = 0;
  for (; i + kLanes <= values.size(); i += kLanes) {
    PowerLanes<kLanes>(context, values.data() + i, exponent, bits);
  }
  static_assert(kLanes == 8);
  if (values.size() - i >= 4) {
    PowerLanes<4>(context, values.data() + i, exponent, bits);
    i += 4;
  }
  switch (values.size() - i) {
    case 3: PowerLanes<3>(context, values.data() + i, exponent, bits); break;
    case 2: PowerLanes<2>(context, values.data() + i, exponent, bits); break;
    case 1: PowerLanes<1>(context, values.data() + i, exponent, bits); break;
    default: break;
  }
}

bool MontgomeryWordPowerMod(std::uint64_t& value, std::span<const Word> exponent,
                            std::span<const Word> modulus) {
  const std::uint64_t n = ModulusWord(modulus);
  const std::size_t bits = BitLength(exponent);
  if ((n & 1) == 0 || n == 1 || bits == 0) return false;
  const MontgomeryWordContext context{n, InverseOf(n), 0};
  // The form by one division, which costs less than the R^2 mod n a context needs.
  std::uint64_t power = static_cast<std::uint64_t>((static_cast<Wide>(value) << 64) % n);
  PowerOfForm<1>(context, &power, &value, exponent, bits);
  return true;
}

}  // namespace MPC
