// What the Montgomery roads share, private to the arithmetic module: the conversions between words
// and limbs, the inverse of the modulus, the fixed-size kernels and the sliding-window power.
//
// The kernels take the limb count as a template argument so that every loop has a constant trip
// count and unrolls completely. Both sum the product and its reduction column by column, in one
// pass. A 61-bit limb keeps every product below 2^122 (2^123 against a doubled limb), so even the
// largest column of 12 limbs and the carry from the column below stay under 2^127: one 128-bit
// accumulator (mpc/wide.h), no carry word.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <type_traits>

#include "mpc/montgomery.h"
#include "mpc/mpc.h"
#include "mpc/mpc_internal.h"
#include "mpc/wide.h"
#include "shell/system.h"

namespace MPC::MontgomeryInternal {

inline constexpr std::size_t kBits = kMontgomeryLimbBits;
inline constexpr Limb kLimbMask = (Limb{1} << kBits) - 1;

// f(integral_constant<I>) for I = From .. To - 1, unrolled at compile time so that every index
// is a constant and every limb can live in a register.
template <std::size_t From, std::size_t To, typename F>
[[gnu::always_inline]] inline void Unrolled(F&& f) {
  if constexpr (From < To) {
    f(std::integral_constant<std::size_t, From>{});
    Unrolled<From + 1, To>(f);
  }
}

// f(integral_constant<value>) for a value from First to Last known only at run time: the code made
// for each count, chosen once. Halts on a value outside them.
template <std::size_t First, std::size_t Last, typename F>
[[gnu::always_inline]] inline void WithConstant(std::size_t value, F&& f) {
  if constexpr (First < Last) {
    if (value != First) return WithConstant<First + 1, Last>(value, f);
  } else {
    if (value != First) Shell::Halt();
  }
  f(std::integral_constant<std::size_t, First>{});
}

// 1 / n mod 2^64 for an odd n: each Newton step doubles the correct low bits, starting from n
// itself, which is its own inverse modulo 8.
constexpr std::uint64_t InverseOfOdd(std::uint64_t n) {
  std::uint64_t inverse = n;
  for (int step = 0; step < 5; ++step) inverse *= 2 - n * inverse;
  return inverse;
}

// Conversions. The words of a number are gathered four at a time into 64-bit quads, which are cut
// into limbs; limbs go back to words the same way.

// Quad `index` of the number held in x: its words 4 * index to 4 * index + 3.
[[gnu::always_inline]] inline std::uint64_t QuadOf(std::span<const Word> x, std::size_t index) {
  std::uint64_t quad = 0;
  for (std::size_t k = 0; k < 4; ++k) {
    const std::size_t i = 4 * index + k;
    if (i < x.size()) quad |= static_cast<std::uint64_t>(x[i]) << (16 * k);
  }
  return quad;
}

// limbs[0 .. count - 1] := the number held in x, 61 bits to a limb; false when x has bits above
// them, which are not converted. With a constant count the loop unrolls.
[[gnu::always_inline]] inline bool LimbsOfWords(Limb* limbs, std::size_t count,
                                                std::span<const Word> x) {
  const std::span<const Word> value = x.first(SignificantWords(x));
  if (16 * value.size() > kBits * count + 16) return false;
  // Bits 61 * i and up; the 64 bits read cover whatever lies above the last limb.
  const auto LimbAt = [&](std::size_t i) __attribute__((always_inline)) {
    const std::size_t j = kBits * i / 64;
    const std::size_t shift = kBits * i % 64;
    Limb limb = QuadOf(value, j) >> shift;
    if (shift != 0) limb |= QuadOf(value, j + 1) << (64 - shift);
    return limb;
  };
  for (std::size_t i = 0; i < count; ++i) limbs[i] = LimbAt(i) & kLimbMask;
  return 16 * value.size() <= kBits * count || LimbAt(count) == 0;
}

// result := the number held in `count` quads, with the output rule of MPNumber; halts when it does
// not fit. Where the machine keeps a word's low byte first, quads and words share their layout, so
// the words are copied and the rest cleared in one go each: under a small key most of a block's
// words are the zeros above its value.
[[gnu::always_inline]] inline void WordsOfQuads(std::span<Word> result, const std::uint64_t* quads,
                                                std::size_t count) {
  const auto WordAt = [&](std::size_t i) {
    return static_cast<Word>(quads[i / 4] >> (16 * (i % 4)));
  };
  if (4 * count > result.size()) {
    std::size_t length = 4 * count;
    while (length > 0 && WordAt(length - 1) == 0) --length;
    if (length > result.size()) Shell::Halt();
  }
  // The quads' words above the length are zero too.
  const std::size_t held = std::min(4 * count, result.size());
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(result.data(), quads, held * sizeof(Word));
  } else {
    for (std::size_t i = 0; i < held; ++i) result[i] = WordAt(i);
  }
  std::fill(result.begin() + static_cast<std::ptrdiff_t>(held), result.end(), Word{0});
}

// limbs[k] := limb first + k of x (its kLimbBits bits from bit kLimbBits * (first + k)) for k
// below count, first + count at most kMaxLimbs. For the lanes roads, whose limbs are not this
// header's.
template <std::size_t kLimbBits, std::size_t kMaxLimbs>
void BitLimbsOfWords(std::uint64_t* limbs, std::span<const Word> x, std::size_t first,
                     std::size_t count) {
  static_assert(kLimbBits < 64);
  constexpr std::uint64_t kMask = (std::uint64_t{1} << kLimbBits) - 1;
  // The limbs lie within these quads of x, gathered once: kLimbBits * count bits that start
  // anywhere in a quad cover at most (63 + kLimbBits * count) / 64 + 1 quads, and one more is read
  // past the last.
  std::uint64_t quads[(kMaxLimbs * kLimbBits + 63) / 64 + 2];
  const std::size_t firstQuad = kLimbBits * first / 64;
  const std::size_t lastQuad = (kLimbBits * (first + count) - 1) / 64;
  for (std::size_t j = firstQuad; j <= lastQuad + 1; ++j) quads[j - firstQuad] = QuadOf(x, j);
  for (std::size_t k = 0; k < count; ++k) {
    const std::size_t bit = kLimbBits * (first + k);
    const std::size_t j = bit / 64 - firstQuad;
    const std::size_t shift = bit % 64;
    std::uint64_t limb = quads[j] >> shift;
    if (shift != 0) limb |= quads[j + 1] << (64 - shift);
    limbs[k] = limb & kMask;
  }
}

// limbs[0 .. count - 1] := 2^exponent mod the modulus, in limbs of kLimbBits bits, by the module's
// own long division: only the lanes roads' set-ups need it.
template <std::size_t kLimbBits, std::size_t kMaxLimbs>
void PowerOfTwoModulo(std::uint64_t* limbs, std::size_t count, std::size_t exponent,
                      std::span<const Word> modulus) {
  constexpr std::size_t kModulusWords = kMaxLimbs * kLimbBits / 16 + 2;
  constexpr std::size_t kPowerWords = 2 * kMaxLimbs * kLimbBits / 16 + 2;
  MPNumber<kPowerWords> power{};
  MPNumber<kPowerWords> quotient;
  // The division wants a spare word above the divisor.
  MPNumber<kModulusWords> divisor{};
  MPNumber<kModulusWords> remainder;
  std::copy(modulus.begin(), modulus.end(), divisor.begin());
  power[exponent / 16] = static_cast<Word>(1U << (exponent % 16));
  MPDivide(quotient, remainder, power, divisor);
  BitLimbsOfWords<kLimbBits, kMaxLimbs>(limbs, remainder, 0, count);
}

// result := the number held in `count` limbs of kLimbBits bits each, limb 0 the least significant
// (at most kMaxLimbs), with the output rule of MPNumber; halts when it does not fit. For the lanes
// roads, whose limbs are not this header's.
template <std::size_t kLimbBits, std::size_t kMaxLimbs>
void WordsOfBitLimbs(std::span<Word> result, const std::uint64_t* limbs, std::size_t count) {
  std::uint64_t quads[(kMaxLimbs * kLimbBits + 63) / 64 + 1] = {};
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t j = kLimbBits * i / 64;
    const std::size_t shift = kLimbBits * i % 64;
    quads[j] |= limbs[i] << shift;
    if (shift + kLimbBits > 64) quads[j + 1] |= limbs[i] >> (64 - shift);
  }
  WordsOfQuads(result, quads, (kLimbBits * count + 63) / 64);
}

// result := the number held in the L limbs, with the output rule of MPNumber; halts when it does
// not fit.
template <std::size_t L>
[[gnu::always_inline]] inline void WordsOfLimbs(std::span<Word> result, const Limb* limbs) {
  constexpr std::size_t kQuads = (kBits * L + 63) / 64;
  std::uint64_t quads[kQuads] = {};
  Unrolled<0, L>([&](auto i) __attribute__((always_inline)) {
    constexpr std::size_t j = kBits * i / 64;
    constexpr std::size_t shift = kBits * i % 64;
    quads[j] |= limbs[i] << shift;
    if constexpr (shift + kBits > 64 && j + 1 < kQuads) quads[j + 1] |= limbs[i] >> (64 - shift);
  });
  WordsOfQuads(result, quads, kQuads);
}

// Kernels.

[[gnu::always_inline]] inline void MultiplyAdd(Wide& column, Limb a, Limb b) {
  column += static_cast<Wide>(a) * b;
}

// The quotient digit that clears the column's low limb, added to the column with n[0].
[[gnu::always_inline]] inline Limb ReduceColumn(Wide& column, Limb n0, Limb inverse) {
  const Limb m = (static_cast<Limb>(column) * inverse) & kLimbMask;
  MultiplyAdd(column, m, n0);
  return m;
}

// r := a * b / R mod n, below 2n, for a and b below 2n (R is at least 4n, so a * b + m * n stays
// below 2nR and no final subtraction is needed). r may be a or b.
template <std::size_t L>
[[gnu::always_inline]] inline void Multiply(Limb* r, const Limb* a, const Limb* b, const Limb* n,
                                            Limb inverse) {
  Limb m[L];
  Limb t[L];
  Wide c = 0;
  Unrolled<0, 2 * L - 1>([&](auto k) __attribute__((always_inline)) {
    constexpr std::size_t low = k < L ? 0 : k - L + 1;
    Unrolled<low, (k < L ? k : L)>([&](auto j) __attribute__((always_inline)) {
      MultiplyAdd(c, a[j], b[k - j]);
      MultiplyAdd(c, m[j], n[k - j]);
    });
    if constexpr (k < L) {
      MultiplyAdd(c, a[k], b[0]);
      m[k] = ReduceColumn(c, n[0], inverse);
    } else {
      t[k - L] = static_cast<Limb>(c) & kLimbMask;
    }
    c >>= kBits;
  });
  t[L - 1] = static_cast<Limb>(c);
  Unrolled<0, L>([&](auto i) __attribute__((always_inline)) { r[i] = t[i]; });
}

// r := a * a / R mod n, below 2n, for a below 2n. Each cross product is taken once, against the
// doubled limb, which still fits 62 bits. r may be a.
template <std::size_t L>
[[gnu::always_inline]] inline void Square(Limb* r, const Limb* a, const Limb* n, Limb inverse) {
  Limb m[L];
  Limb t[L];
  Limb twice[L];
  Unrolled<0, L>([&](auto i) __attribute__((always_inline)) { twice[i] = a[i] << 1; });
  Wide c = 0;
  Unrolled<0, 2 * L - 1>([&](auto k) __attribute__((always_inline)) {
    constexpr std::size_t low = k < L ? 0 : k - L + 1;
    Unrolled<low, (k + 1) / 2>([&](auto i) __attribute__((always_inline)) {
      MultiplyAdd(c, a[i], twice[k - i]);
    });
    if constexpr (k % 2 == 0) MultiplyAdd(c, a[k / 2], a[k / 2]);
    Unrolled<low, (k < L ? k : L)>([&](auto j) __attribute__((always_inline)) {
      MultiplyAdd(c, m[j], n[k - j]);
    });
    if constexpr (k < L) {
      m[k] = ReduceColumn(c, n[0], inverse);
    } else {
      t[k - L] = static_cast<Limb>(c) & kLimbMask;
    }
    c >>= kBits;
  });
  t[L - 1] = static_cast<Limb>(c);
  Unrolled<0, L>([&](auto i) __attribute__((always_inline)) { r[i] = t[i]; });
}

// One out-of-line copy of each kernel per size, for the callers that do not inline it.
template <std::size_t L>
[[gnu::noinline]] void MultiplyLimbs(Limb* r, const Limb* a, const Limb* b, const Limb* n,
                                     Limb inverse) {
  Multiply<L>(r, a, b, n, inverse);
}

template <std::size_t L>
[[gnu::noinline]] void SquareLimbs(Limb* r, const Limb* a, const Limb* n, Limb inverse) {
  Square<L>(r, a, n, inverse);
}

// The power loop inlines the kernels of small sizes, so that its values stay in registers, and
// calls those of larger ones, which would only swell it.
inline constexpr std::size_t kInlineLimbs = 3;

template <std::size_t L>
[[gnu::always_inline]] inline void MultiplyStep(Limb* r, const Limb* a, const Limb* b,
                                                const Limb* n, Limb inverse) {
  if constexpr (L <= kInlineLimbs) {
    Multiply<L>(r, a, b, n, inverse);
  } else {
    MultiplyLimbs<L>(r, a, b, n, inverse);
  }
}

template <std::size_t L>
[[gnu::always_inline]] inline void SquareStep(Limb* r, const Limb* a, const Limb* n, Limb inverse) {
  if constexpr (L <= kInlineLimbs) {
    Square<L>(r, a, n, inverse);
  } else {
    SquareLimbs<L>(r, a, n, inverse);
  }
}

// Defined with the set-up.
// r := t + carry * R reduced once by n, for a value below 2n.
void ReduceOnce(Limb* r, const Limb* t, Limb carry, const Limb* n, std::size_t limbs);
// The context's limb count; halts on a context that was never set up.
std::size_t LimbsOf(const MontgomeryContext& context);

// The sliding-window power.

inline bool BitOf(std::span<const Word> x, std::size_t bit) {
  return (x[bit / 16] >> (bit % 16)) & 1;
}

inline constexpr std::size_t kMaxWindow = 6;

// Width of the sliding window for an exponent of this many bits: table cost against
// multiplications.
inline std::size_t WindowWidth(std::size_t bits) {
  constexpr std::size_t kLimits[kMaxWindow - 1] = {7, 25, 81, 241, 673};
  std::size_t width = 1;
  while (width < kMaxWindow && bits > kLimits[width - 1]) ++width;
  return width;
}

// The sliding window that starts at the set bit top - 1: bits top - 1 down to low, at most width
// of them, ending on a set bit; value is their number, which is odd.
struct Window {
  std::size_t low;
  std::size_t value;
};

inline Window WindowBelow(std::span<const Word> exponent, std::size_t top, std::size_t width) {
  std::size_t low = top > width ? top - width : 0;
  while (!BitOf(exponent, low)) ++low;
  std::size_t value = 0;
  for (std::size_t b = top; b-- > low;) value = (value << 1) | BitOf(exponent, b);
  return {low, value};
}

// The left-to-right sliding window over an exponent of `bits` bits (at least one), as the steps
// it takes: steps.Start(i) begins with entry i of the table of odd powers (the base to the power
// 2i + 1), then steps.Square() and steps.Multiply(i) follow.
template <typename Steps>
void WindowWalk(std::span<const Word> exponent, std::size_t bits, std::size_t width, Steps& steps) {
  bool started = false;
  std::size_t i = bits;
  while (i > 0) {
    if (!BitOf(exponent, i - 1)) {
      steps.Square();
      --i;
      continue;
    }
    const auto [low, value] = WindowBelow(exponent, i, width);
    if (started) {
      for (std::size_t s = low; s < i; ++s) steps.Square();
      steps.Multiply(value >> 1);
    } else {
      steps.Start(value >> 1);
      started = true;
    }
    i = low;
  }
}

// The squares and products of a whole power by the walk above with windows of `width` bits over an
// exponent of `bits` bits (at least one): the walk's own, the table's (a square and 2^(width-1) - 1
// products), and the two products into the form and out of it.
struct PowerSteps {
  std::uint64_t squares = 0;
  std::uint64_t products = 0;
};

inline PowerSteps CountPowerSteps(std::span<const Word> exponent, std::size_t bits,
                                  std::size_t width) {
  struct Count {
    PowerSteps steps;
    void Start(std::size_t) {}
    void Square() { ++steps.squares; }
    void Multiply(std::size_t) { ++steps.products; }
  } count;
  WindowWalk(exponent, bits, width, count);
  if (width > 1) {
    count.steps.squares += 1;
    count.steps.products += (std::uint64_t{1} << (width - 1)) - 1;
  }
  count.steps.products += 2;
  return count.steps;
}

// x[l] := x[l] ^ exponent for Lanes values in the form under the L-limb modulus n, by a
// left-to-right sliding window with a table of the odd powers over the exponent's `bits` bits (at
// least one). The lanes take the same steps, since they share the exponent, so that a lane's
// product overlaps the others' instead of waiting for its own previous one; a single power is one
// lane.
template <std::size_t L, std::size_t Lanes>
void WindowPower(const Limb* modulus, Limb inverse, Limb (*values)[L],
                 std::span<const Word> exponent, std::size_t bits) {
  // Local copies, which nothing else can reach, so that the values and the modulus stay in
  // registers along the chain of products instead of going through memory.
  Limb n[L];
  Limb x[Lanes][L];
  for (std::size_t k = 0; k < L; ++k) n[k] = modulus[k];
  for (std::size_t l = 0; l < Lanes; ++l) {
    for (std::size_t k = 0; k < L; ++k) x[l][k] = values[l][k];
  }
  const auto SquareAll = [&](Limb(*v)[L]) __attribute__((always_inline)) {
    Unrolled<0, Lanes>([&](auto l) __attribute__((always_inline)) {
      SquareStep<L>(v[l], v[l], n, inverse);
    });
  };
  const std::size_t width = WindowWidth(bits);
  Limb table[std::size_t{1} << (kMaxWindow - 1)][Lanes][L];
  for (std::size_t l = 0; l < Lanes; ++l) {
    for (std::size_t k = 0; k < L; ++k) table[0][l][k] = x[l][k];
  }
  if (width > 1) {
    Limb square[Lanes][L];
    for (std::size_t l = 0; l < Lanes; ++l) {
      for (std::size_t k = 0; k < L; ++k) square[l][k] = x[l][k];
    }
    SquareAll(square);
    for (std::size_t i = 1; i < (std::size_t{1} << (width - 1)); ++i) {
      Unrolled<0, Lanes>([&](auto l) __attribute__((always_inline)) {
        MultiplyStep<L>(table[i][l], table[i - 1][l], square[l], n, inverse);
      });
    }
  }
  bool started = false;
  std::size_t i = bits;
  while (i > 0) {
    if (!BitOf(exponent, i - 1)) {
      SquareAll(x);
      --i;
      continue;
    }
    const auto [low, value] = WindowBelow(exponent, i, width);
    Limb(*entry)[L] = table[value >> 1];
    if (started) {
      for (std::size_t s = low; s < i; ++s) SquareAll(x);
      Unrolled<0, Lanes>([&](auto l) __attribute__((always_inline)) {
        MultiplyStep<L>(x[l], x[l], entry[l], n, inverse);
      });
    } else {
      for (std::size_t l = 0; l < Lanes; ++l) {
        for (std::size_t k = 0; k < L; ++k) x[l][k] = entry[l][k];
      }
      started = true;
    }
    i = low;
  }
  for (std::size_t l = 0; l < Lanes; ++l) {
    for (std::size_t k = 0; k < L; ++k) values[l][k] = x[l][k];
  }
}

}  // namespace MPC::MontgomeryInternal
