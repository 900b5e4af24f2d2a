// The Montgomery engine: set-up, conversions and the sliding-window power, each dispatched once
// per call to the code made for the modulus's limb count. Whole powers under moduli of 1 to 3
// limbs take a short road of their own (PowerOfForm and below), where a call is so short that
// conversions and set-up weigh as much as the power; there a batch of powers also runs side by
// side (PowerLanes), since a single power is one chain of dependent products that leaves most of
// the multiplier idle.
#include "mpc/montgomery.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

#include "mpc/montgomery_kernels.h"
#include "shell/system.h"

namespace MPC {

namespace {

namespace K = MontgomeryKernels;

constexpr std::size_t kBits = kMontgomeryLimbBits;
constexpr Limb kMask = K::kLimbMask;
constexpr std::size_t kMaxModulusWords = 44;
constexpr std::size_t kMaxWindow = 6;

// Numbers are often far shorter than their arrays, so the zero words on top go four at a time.
std::size_t SignificantLength(std::span<const Word> x) {
  std::size_t length = x.size();
  while (length >= 4) {
    std::uint64_t four;
    std::memcpy(&four, x.data() + length - 4, sizeof four);
    if (four != 0) break;
    length -= 4;
  }
  while (length > 0 && x[length - 1] == 0) --length;
  return length;
}

// Limb `index` of the number held in x: its bits 61 * index and up. Bits beyond x are zero.
Limb LimbOf(std::span<const Word> x, std::size_t index) {
  const std::size_t first = index * kBits;
  // The 61 bits start at most 15 bits into a word, so five words hold them.
  K::Wide gathered = 0;
  for (std::size_t k = 0; k < 5; ++k) {
    const std::size_t i = first / 16 + k;
    if (i < x.size()) gathered |= static_cast<K::Wide>(x[i]) << (16 * k);
  }
  return static_cast<Limb>(gathered >> (first % 16)) & kMask;
}

// Word `index` (bits 16 * index and up) of the number held in the limbs of x.
Word WordOf(const MontgomeryValue& x, std::size_t index) {
  const std::size_t first = index * 16;
  const std::size_t limb = first / kBits;
  const std::size_t offset = first % kBits;
  Limb bits = x[limb] >> offset;
  if (offset + 16 > kBits && limb + 1 < x.size()) bits |= x[limb + 1] << (kBits - offset);
  return static_cast<Word>(bits);
}

bool BitOf(std::span<const Word> x, std::size_t bit) { return (x[bit / 16] >> (bit % 16)) & 1; }

// The number 1; built limb by limb, since the compiler zeroes a whole value with a slow string
// instruction.
MontgomeryValue Unit() {
  MontgomeryValue one;
  for (std::size_t i = 0; i < one.size(); ++i) one[i] = i == 0 ? 1 : 0;
  return one;
}

bool Equal(const MontgomeryValue& a, const MontgomeryValue& b, std::size_t limbs) {
  Limb differ = 0;
  for (std::size_t i = 0; i < limbs; ++i) differ |= a[i] ^ b[i];
  return differ == 0;
}

// r := t + carry * R reduced once by n, for a value below 2n.
void ReduceOnce(Limb* r, const Limb* t, Limb carry, const Limb* n, std::size_t limbs) {
  Limb difference[kMontgomeryMaxLimbs];
  Limb borrow = 0;
  for (std::size_t i = 0; i < limbs; ++i) {
    const Limb d = t[i] - n[i] - borrow;
    difference[i] = d & kMask;
    borrow = d >> 63;
  }
  const bool keep = carry == 0 && borrow == 1;
  for (std::size_t i = 0; i < limbs; ++i) r[i] = keep ? t[i] : difference[i];
}

// r := a + b mod n for a, b below n.
void AddModulo(Limb* r, const Limb* a, const Limb* b, const Limb* n, std::size_t limbs) {
  Limb sum[kMontgomeryMaxLimbs];
  Limb carry = 0;
  for (std::size_t i = 0; i < limbs; ++i) {
    const Limb s = a[i] + b[i] + carry;
    sum[i] = s & kMask;
    carry = s >> kBits;
  }
  ReduceOnce(r, sum, carry, n, limbs);
}

// Limb i of v shifted left by `shift` bits (0 to 60), with the bits that come up from limb i - 1.
Limb ShiftedLimb(const Limb* v, std::size_t i, int shift) {
  const Limb below = i > 0 ? v[i - 1] >> (kBits - shift) : 0;
  return ((v[i] << shift) | below) & kMask;
}

// x := x * 2^61 mod n for x below n: one step of long division by n normalised to a top limb
// of at least 2^60, whose quotient estimate from the top limbs is at most 2 too large.
// With Fixed set, the loops run a constant number of times and the arrays live in registers: the
// set-up of a short modulus is on the road of every four-argument power.
template <std::size_t Fixed>
void ShiftLimbModuloOf(Limb* x, const Limb* n, std::size_t runtimeLimbs) {
  const std::size_t limbs = Fixed != 0 ? Fixed : runtimeLimbs;
  const int shift = __builtin_clzll(n[limbs - 1]) - (64 - static_cast<int>(kBits));
  Limb d[kMontgomeryMaxLimbs + 1];
  Limb y[kMontgomeryMaxLimbs + 1];
  y[0] = 0;
  for (std::size_t i = 0; i < limbs; ++i) {
    d[i] = ShiftedLimb(n, i, shift);
    y[i + 1] = ShiftedLimb(x, i, shift);
  }
  d[limbs] = 0;
  const K::Wide top = (static_cast<K::Wide>(y[limbs]) << kBits) | y[limbs - 1];
  const K::Wide estimate = top / d[limbs - 1];
  const Limb q = estimate > kMask ? kMask : static_cast<Limb>(estimate);
  Limb carry = 0;
  Limb borrow = 0;
  for (std::size_t i = 0; i <= limbs; ++i) {
    const K::Wide product = static_cast<K::Wide>(q) * d[i] + carry;
    carry = static_cast<Limb>(product >> kBits);
    const Limb difference = y[i] - (static_cast<Limb>(product) & kMask) - borrow;
    y[i] = difference & kMask;
    borrow = difference >> 63;
  }
  // A borrow out means the estimate was too large: add d back until the carry returns.
  while (borrow != 0) {
    Limb sumCarry = 0;
    for (std::size_t i = 0; i <= limbs; ++i) {
      const Limb sum = y[i] + d[i] + sumCarry;
      y[i] = sum & kMask;
      sumCarry = sum >> kBits;
    }
    borrow = sumCarry ^ 1;
  }
  for (std::size_t i = 0; i < limbs; ++i) {
    x[i] = ((y[i] >> shift) | (y[i + 1] << (kBits - shift))) & kMask;
  }
}

void ShiftLimbModulo(Limb* x, const Limb* n, std::size_t limbs) {
  switch (limbs) {
    case 1: return ShiftLimbModuloOf<1>(x, n, limbs);
    case 2: return ShiftLimbModuloOf<2>(x, n, limbs);
    case 3: return ShiftLimbModuloOf<3>(x, n, limbs);
    default: return ShiftLimbModuloOf<0>(x, n, limbs);
  }
}

// Width of the sliding window for an exponent of this many bits: table cost against
// multiplications.
std::size_t WindowWidth(std::size_t bits) {
  constexpr std::size_t kLimits[kMaxWindow - 1] = {7, 25, 81, 241, 673};
  std::size_t width = 1;
  while (width < kMaxWindow && bits > kLimits[width - 1]) ++width;
  return width;
}

// One out-of-line copy of each kernel per size: the power loop calls them from several places.
template <std::size_t L>
[[gnu::noinline]] void MultiplyLimbs(Limb* r, const Limb* a, const Limb* b, const Limb* n,
                                     Limb inverse) {
  K::Multiply<L>(r, a, b, n, inverse);
}

template <std::size_t L>
[[gnu::noinline]] void SquareLimbs(Limb* r, const Limb* a, const Limb* n, Limb inverse) {
  K::Square<L>(r, a, n, inverse);
}

// Small sizes are inlined instead, so the power loop keeps its accumulator in registers.
constexpr std::size_t kInlineLimbs = 3;

template <std::size_t L>
[[gnu::always_inline]] inline void MultiplyStep(Limb* r, const Limb* a, const Limb* b,
                                                const Limb* n, Limb inverse) {
  if constexpr (L <= kInlineLimbs) {
    K::Multiply<L>(r, a, b, n, inverse);
  } else {
    MultiplyLimbs<L>(r, a, b, n, inverse);
  }
}

template <std::size_t L>
[[gnu::always_inline]] inline void SquareStep(Limb* r, const Limb* a, const Limb* n, Limb inverse) {
  if constexpr (L <= kInlineLimbs) {
    K::Square<L>(r, a, n, inverse);
  } else {
    SquareLimbs<L>(r, a, n, inverse);
  }
}

template <std::size_t L>
void MultiplyFixed(const MontgomeryContext& context, MontgomeryValue& result,
                   const MontgomeryValue& a, const MontgomeryValue& b) {
  MultiplyLimbs<L>(result.data(), a.data(), b.data(), context.modulus.data(), context.inverse);
}

template <std::size_t L>
void SquareFixed(const MontgomeryContext& context, MontgomeryValue& x) {
  SquareLimbs<L>(x.data(), x.data(), context.modulus.data(), context.inverse);
}

// The sliding window that starts at the set bit top - 1: bits top - 1 down to low, at most width
// of them, ending on a set bit; value is their number, which is odd.
struct Window {
  std::size_t low;
  std::size_t value;
};

Window WindowBelow(std::span<const Word> exponent, std::size_t top, std::size_t width) {
  std::size_t low = top > width ? top - width : 0;
  while (!BitOf(exponent, low)) ++low;
  std::size_t value = 0;
  for (std::size_t b = top; b-- > low;) value = (value << 1) | BitOf(exponent, b);
  return {low, value};
}

// Left-to-right sliding window over the exponent's bits with a table of the odd powers.
template <std::size_t L, typename Context = MontgomeryContext>
void PowerFixed(const Context& context, MontgomeryValue& result,
                const MontgomeryValue& base, std::span<const Word> exponent) {
  const Limb* n = context.modulus.data();
  const Limb inverse = context.inverse;
  const std::size_t bits = [&] {
    const std::size_t words = SignificantLength(exponent);
    if (words == 0) return std::size_t{0};
    std::size_t b = words * 16;
    while (!BitOf(exponent, b - 1)) --b;
    return b;
  }();
  if (bits == 0) {
    result = context.one;
    return;
  }
  const std::size_t width = WindowWidth(bits);
  Limb table[std::size_t{1} << (kMaxWindow - 1)][L];
  for (std::size_t i = 0; i < L; ++i) table[0][i] = base[i];
  if (width > 1) {
    Limb square[L];
    SquareStep<L>(square, table[0], n, inverse);
    for (std::size_t i = 1; i < (std::size_t{1} << (width - 1)); ++i) {
      MultiplyStep<L>(table[i], table[i - 1], square, n, inverse);
    }
  }
  Limb acc[L] = {};
  bool started = false;
  std::size_t i = bits;
  while (i > 0) {
    if (!BitOf(exponent, i - 1)) {
      SquareStep<L>(acc, acc, n, inverse);
      --i;
      continue;
    }
    const auto [low, value] = WindowBelow(exponent, i, width);
    const Limb* entry = table[value >> 1];
    if (started) {
      for (std::size_t s = low; s < i; ++s) SquareStep<L>(acc, acc, n, inverse);
      MultiplyStep<L>(acc, acc, entry, n, inverse);
    } else {
      for (std::size_t k = 0; k < L; ++k) acc[k] = entry[k];
      started = true;
    }
    i = low;
  }
  for (std::size_t k = 0; k < kMontgomeryMaxLimbs; ++k) result[k] = k < L ? acc[k] : 0;
}

template <std::size_t... I>
constexpr auto MakeTables(std::index_sequence<I...>) {
  struct Tables {
    decltype(&MultiplyFixed<1>) multiply[sizeof...(I)];
    decltype(&SquareFixed<1>) square[sizeof...(I)];
    decltype(&PowerFixed<1>) power[sizeof...(I)];
  };
  return Tables{{&MultiplyFixed<I + 1>...}, {&SquareFixed<I + 1>...}, {&PowerFixed<I + 1>...}};
}

constexpr auto kFixed = MakeTables(std::make_index_sequence<kMontgomeryMaxLimbs>{});

template <std::size_t... I>
constexpr auto MakeLimbTables(std::index_sequence<I...>) {
  struct Tables {
    decltype(&MultiplyLimbs<1>) multiply[sizeof...(I)];
    decltype(&SquareLimbs<1>) square[sizeof...(I)];
  };
  return Tables{{&MultiplyLimbs<I + 1>...}, {&SquareLimbs<I + 1>...}};
}

constexpr auto kLimbs = MakeLimbTables(std::make_index_sequence<kMontgomeryMaxLimbs>{});

// The fields of a context without the zeroing that a MontgomeryContext's declaration brings: a
// power that sets its modulus up on the stack for one call fills the fields it uses, and for the
// smallest moduli the zeroing would cost a tenth of the power.
struct ScratchContext {
  MontgomeryValue modulus;
  MontgomeryValue rSquared;
  MontgomeryValue one;
  MontgomeryValue minusOne;
  Limb inverse;
  std::size_t limbs;
};

// The entry of kFixed for the context's size; a context that was never set up halts.
std::size_t Size(const MontgomeryContext& context) {
  if (context.limbs == 0 || context.limbs > kMontgomeryMaxLimbs) System::Halt();
  return context.limbs - 1;
}

// The residue x / R mod n, fully reduced: for x below R, x * 1 / R reduces to at most n.
MontgomeryValue Residue(const MontgomeryContext& context, const MontgomeryValue& x) {
  MontgomeryValue value = Unit();
  kFixed.multiply[Size(context)](context, value, x, value);
  ReduceOnce(value.data(), value.data(), 0, context.modulus.data(), context.limbs);
  return value;
}

// The least value of x's residue class, for x below 2n.
MontgomeryValue Reduced(const MontgomeryContext& context, const MontgomeryValue& x) {
  MontgomeryValue value = x;
  ReduceOnce(value.data(), x.data(), 0, context.modulus.data(), Size(context) + 1);
  return value;
}

// The 64-bit word `index` of the number held in x (its words 4 * index to 4 * index + 3).
std::uint64_t QuadOf(std::span<const Word> x, std::size_t index) {
  std::uint64_t quad = 0;
  for (std::size_t k = 0; k < 4; ++k) {
    const std::size_t i = 4 * index + k;
    if (i < x.size()) quad |= static_cast<std::uint64_t>(x[i]) << (16 * k);
  }
  return quad;
}

// x in L limbs, for x below 2^(61 * L); false for a longer x, which takes the general conversion.
template <std::size_t L>
[[gnu::always_inline]] inline bool ShortLimbs(Limb* limbs, std::span<const Word> x) {
  const std::size_t words = SignificantLength(x);
  if (16 * words > kBits * L + 16) return false;
  // Limb L, the bits from 61 * L up, must be zero; it still lies within these quads.
  constexpr std::size_t kQuads = L + 2;
  std::uint64_t quads[kQuads];
  for (std::size_t j = 0; j < kQuads; ++j) quads[j] = QuadOf(x.first(words), j);
  Limb above = 0;
  K::Unrolled<0, L + 1>([&](auto i) __attribute__((always_inline)) {
    constexpr std::size_t j = kBits * i / 64;
    constexpr std::size_t shift = kBits * i % 64;
    Limb limb = quads[j] >> shift;
    if constexpr (shift != 0) limb |= quads[j + 1] << (64 - shift);
    if constexpr (i < L) {
      limbs[i] = limb & kMask;
    } else {
      above = limb;
    }
  });
  return above == 0;
}

// result := the number held in the L limbs, with the output rule of MPNumber; halts when it does
// not fit.
template <std::size_t L>
[[gnu::always_inline]] inline void WordsOfLimbs(std::span<Word> result, const Limb* limbs) {
  constexpr std::size_t kQuads = (kBits * L + 63) / 64;
  std::uint64_t quads[kQuads] = {};
  K::Unrolled<0, L>([&](auto i) __attribute__((always_inline)) {
    constexpr std::size_t j = kBits * i / 64;
    constexpr std::size_t shift = kBits * i % 64;
    quads[j] |= limbs[i] << shift;
    if constexpr (shift + kBits > 64 && j + 1 < kQuads) quads[j + 1] |= limbs[i] >> (64 - shift);
  });
  std::size_t length = 4 * kQuads;
  while (length > 0 && ((quads[(length - 1) / 4] >> (16 * ((length - 1) % 4))) & 0xFFFF) == 0) {
    --length;
  }
  if (length > result.size()) System::Halt();
  for (std::size_t i = 0; i < result.size(); ++i) {
    result[i] = i < length ? static_cast<Word>(quads[i / 4] >> (16 * (i % 4))) : 0;
  }
}

// Right-to-left square-and-multiply: the squarings form the only chain of dependent steps, and
// each multiplication overlaps the next squaring. For the smallest moduli, where a step is a few
// multiplications long, this beats a window whose multiplications lie on the chain.
template <std::size_t L, typename Context>
[[gnu::always_inline]] inline void PowerRightToLeft(const Context& context, Limb* acc,
                                                    const Limb* base, std::span<const Word> exponent,
                                                    std::size_t bits) {
  const Limb* n = context.modulus.data();
  const Limb inverse = context.inverse;
  Limb power[L];
  for (std::size_t k = 0; k < L; ++k) power[k] = base[k];
  // The product starts as the power of the lowest set bit, so it needs no form of 1.
  std::size_t i = 0;
  for (; !BitOf(exponent, i); ++i) K::Square<L>(power, power, n, inverse);
  for (std::size_t k = 0; k < L; ++k) acc[k] = power[k];
  for (++i; i < bits; ++i) {
    K::Square<L>(power, power, n, inverse);
    if (BitOf(exponent, i)) K::Multiply<L>(acc, acc, power, n, inverse);
  }
}

// Whole powers for moduli of up to this many limbs skip the general conversions.
constexpr std::size_t kShortLimbs = 3;
constexpr std::size_t kRightToLeftLimbs = 2;

// x := the form of x, for x below 2^(61 * L); false for a longer x, which takes the general
// conversion.
template <std::size_t L, typename Context>
[[gnu::always_inline]] inline bool ShortForm(const Context& context, Limb* x,
                                             std::span<const Word> words) {
  if (!ShortLimbs<L>(x, words)) return false;
  // x is below R and R^2 mod n below n, so the form comes out below 2n.
  K::Multiply<L>(x, x, context.rSquared.data(), context.modulus.data(), context.inverse);
  return true;
}

// result := the residue held by the L limbs of x, with the output rule of MPNumber.
template <std::size_t L, typename Context>
[[gnu::always_inline]] inline void OutOfForm(const Context& context, std::span<Word> result,
                                             Limb* x) {
  const Limb* n = context.modulus.data();
  // x * 1 / R is at most n, and n itself stands for 0.
  Limb unit[L];
  for (std::size_t k = 0; k < L; ++k) unit[k] = k == 0 ? 1 : 0;
  K::Multiply<L>(x, x, unit, n, context.inverse);
  ReduceOnce(x, x, 0, n, L);
  WordsOfLimbs<L>(result, x);
}

// result := x ^ exponent out of the form, for x in the form and an exponent of `bits` bits
// (at least 1).
template <std::size_t L, typename Context>
void PowerOfForm(const Context& context, std::span<Word> result, const Limb* x,
                 std::span<const Word> exponent, std::size_t bits) {
  Limb acc[L];
  if constexpr (L <= kRightToLeftLimbs) {
    PowerRightToLeft<L>(context, acc, x, exponent, bits);
  } else {
    MontgomeryValue value;
    for (std::size_t k = 0; k < kMontgomeryMaxLimbs; ++k) value[k] = k < L ? x[k] : 0;
    PowerFixed<L>(context, value, value, exponent);
    for (std::size_t k = 0; k < L; ++k) acc[k] = value[k];
  }
  OutOfForm<L>(context, result, acc);
}

// The power of a context's modulus of up to kShortLimbs limbs; false, with nothing done, for a
// base too long for ShortForm.
template <std::size_t L, typename Context>
bool ShortPower(const Context& context, std::span<Word> result, std::span<const Word> base,
                std::span<const Word> exponent, std::size_t bits) {
  Limb x[L];
  if (!ShortForm<L>(context, x, base)) return false;
  PowerOfForm<L>(context, result, x, exponent, bits);
  return true;
}

template <typename Context>
bool ShortPowerOf(const Context& context, std::span<Word> result, std::span<const Word> base,
                  std::span<const Word> exponent, std::size_t bits) {
  static_assert(kShortLimbs == 3);
  switch (context.limbs) {
    case 1: return ShortPower<1>(context, result, base, exponent, bits);
    case 2: return ShortPower<2>(context, result, base, exponent, bits);
    case 3: return ShortPower<3>(context, result, base, exponent, bits);
    default: return false;
  }
}

// Significant bits of the exponent of `words` significant words.
std::size_t BitLength(std::span<const Word> exponent, std::size_t words) {
  return 16 * words - static_cast<std::size_t>(__builtin_clz(exponent[words - 1]) - 16);
}

// What every power needs of the set-up: the size, the modulus's limbs and the inverse. Halts as
// MontgomerySetUp does; returns the modulus's significant bits.
template <typename Context>
std::size_t SetUpModulus(Context& context, std::span<const Word> modulus) {
  const std::size_t words = SignificantLength(modulus);
  if (words == 0 || (modulus[0] & 1) == 0 || words > kMaxModulusWords) System::Halt();
  const std::size_t bits =
      16 * words - static_cast<std::size_t>(__builtin_clz(modulus[words - 1]) - 16);
  // Two spare bits make R at least 4n, which lets every product skip its final subtraction.
  const std::size_t limbs = (bits + 2 + kBits - 1) / kBits;
  context.limbs = limbs;
  // The modulus's words gathered four at a time, then cut into limbs.
  std::uint64_t quads[kMontgomeryMaxLimbs + 1];
  for (std::size_t j = 0; j < std::size(quads); ++j) {
    quads[j] = 4 * j < words ? QuadOf(modulus.first(words), j) : 0;
  }
  for (std::size_t i = 0; i < kMontgomeryMaxLimbs; ++i) {
    const std::size_t j = kBits * i / 64;
    const std::size_t shift = kBits * i % 64;
    const Limb limb = shift == 0 ? quads[j] : (quads[j] >> shift) | (quads[j + 1] << (64 - shift));
    context.modulus[i] = i < limbs ? limb & kMask : 0;
  }
  const MontgomeryValue& n = context.modulus;

  // Each Newton step doubles the correct low bits of 1/n, starting from 3 (n * n = 1 mod 8).
  Limb inverse = n[0];
  for (int step = 0; step < 5; ++step) inverse *= 2 - n[0] * inverse;
  context.inverse = (static_cast<Limb>(0) - inverse) & kMask;
  return bits;
}

// MontgomerySetUp, for either kind of context.
template <typename Context>
void SetUp(Context& context, std::span<const Word> modulus) {
  const std::size_t bits = SetUpModulus(context, modulus);
  const std::size_t limbs = context.limbs;
  const MontgomeryValue& n = context.modulus;

  if (bits == 1) {  // n = 1: everything is 0 mod 1
    context.one = context.modulus;
    context.one[0] = 0;
    context.rSquared = context.one;
    context.minusOne = context.one;
    return;
  }

  if (limbs == 1) {
    // R mod n and R^2 mod n straight from the hardware's division.
    const Limb one = (Limb{1} << kBits) % n[0];
    const Limb rSquared = static_cast<Limb>((static_cast<K::Wide>(one) << kBits) % n[0]);
    for (std::size_t i = 0; i < kMontgomeryMaxLimbs; ++i) {
      context.one[i] = i == 0 ? one : 0;
      context.minusOne[i] = i == 0 ? n[0] - one : 0;
      context.rSquared[i] = i == 0 ? rSquared : 0;
    }
    return;
  }

  // The division steps work on the limbs n itself fills, one fewer when the spare bits took a
  // limb of their own. 2^(61 * (filled - 1)) is below n; shifting it up to R gives R mod n, the
  // form of 1, and one shift more the form of 2^61.
  const std::size_t filled = (bits + kBits - 1) / kBits;
  MontgomeryValue x;
  for (std::size_t i = 0; i < x.size(); ++i) x[i] = i + 1 == filled ? 1 : 0;
  for (std::size_t power = filled - 1; power < limbs; ++power) {
    ShiftLimbModulo(x.data(), n.data(), filled);
  }
  context.one = x;
  // The form of n - 1 is n minus the form of 1, which is not zero: n > 1 is odd, R a power of 2.
  Limb borrow = 0;
  for (std::size_t i = 0; i < kMontgomeryMaxLimbs; ++i) {
    const Limb d = n[i] - x[i] - borrow;
    context.minusOne[i] = d & kMask;
    borrow = d >> 63;
  }
  ShiftLimbModulo(x.data(), n.data(), filled);
  // R^2 mod n is the form of R = (2^61)^limbs: a power in the form, fully reduced after each
  // step so that every product of two factors below n stays below 2n.
  const MontgomeryValue twoTo61 = x;
  const auto multiply = kLimbs.multiply[limbs - 1];
  const auto square = kLimbs.square[limbs - 1];
  for (std::size_t bit = std::bit_width(limbs) - 1; bit-- > 0;) {
    square(x.data(), x.data(), n.data(), context.inverse);
    ReduceOnce(x.data(), x.data(), 0, n.data(), limbs);
    if ((limbs >> bit) & 1) {
      multiply(x.data(), x.data(), twoTo61.data(), n.data(), context.inverse);
      ReduceOnce(x.data(), x.data(), 0, n.data(), limbs);
    }
  }
  context.rSquared = x;
}

// x < n for L limbs.
template <std::size_t L>
bool Below(const Limb* x, const Limb* n) {
  for (std::size_t i = L; i-- > 0;) {
    if (x[i] != n[i]) return x[i] < n[i];
  }
  return false;
}

// One power under a modulus set up for it alone, of up to kShortLimbs limbs: the base comes into
// the form by division, x * R mod n in one shift by a limb per limb of R, which costs less than
// the R^2 mod n that a context needs for its conversions. Only the fields of SetUpModulus are
// used. False, with nothing done, for a base that is not below n.
template <std::size_t L>
bool OnePower(const ScratchContext& context, std::span<Word> result, std::span<const Word> base,
              std::span<const Word> exponent, std::size_t bits, std::size_t filled) {
  const Limb* n = context.modulus.data();
  Limb x[L];
  if (!ShortLimbs<L>(x, base) || !Below<L>(x, n)) return false;
  if constexpr (L == 1) {
    x[0] = static_cast<Limb>((static_cast<K::Wide>(x[0]) << kBits) % n[0]);
  } else {
    // x < n fits the limbs that n fills; any limb above them stays zero.
    for (std::size_t i = 0; i < L; ++i) ShiftLimbModulo(x, n, filled);
  }
  PowerOfForm<L>(context, result, x, exponent, bits);
  return true;
}

bool OnePowerOf(const ScratchContext& context, std::span<Word> result, std::span<const Word> base,
                std::span<const Word> exponent, std::size_t bits, std::size_t filled) {
  static_assert(kShortLimbs == 3);
  switch (context.limbs) {
    case 1: return OnePower<1>(context, result, base, exponent, bits, filled);
    case 2: return OnePower<2>(context, result, base, exponent, bits, filled);
    case 3: return OnePower<3>(context, result, base, exponent, bits, filled);
    default: return false;
  }
}

// How many powers of a short modulus run side by side: enough independent products to keep the
// multiplier busy while each chain waits for its own.
constexpr std::size_t kLanes = 4;

// x[l] := x[l] ^ exponent for Lanes values in the form, side by side, by the sliding window of
// PowerFixed: every lane takes the same steps, since they share the exponent, and a lane's
// product overlaps the others' instead of waiting for its own previous one.
template <std::size_t L, std::size_t Lanes>
void PowerLanes(const MontgomeryContext& context, Limb (*x)[L], std::span<const Word> exponent,
                std::size_t bits) {
  const Limb* n = context.modulus.data();
  const Limb inverse = context.inverse;
  const auto Square = [&](Limb(*v)[L]) __attribute__((always_inline)) {
    K::Unrolled<0, Lanes>([&](auto l) __attribute__((always_inline)) {
      K::Square<L>(v[l], v[l], n, inverse);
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
    Square(square);
    for (std::size_t i = 1; i < (std::size_t{1} << (width - 1)); ++i) {
      K::Unrolled<0, Lanes>([&](auto l) __attribute__((always_inline)) {
        K::Multiply<L>(table[i][l], table[i - 1][l], square[l], n, inverse);
      });
    }
  }
  bool started = false;
  std::size_t i = bits;
  while (i > 0) {
    if (!BitOf(exponent, i - 1)) {
      Square(x);
      --i;
      continue;
    }
    const auto [low, value] = WindowBelow(exponent, i, width);
    Limb(*entry)[L] = table[value >> 1];
    if (started) {
      for (std::size_t s = low; s < i; ++s) Square(x);
      K::Unrolled<0, Lanes>([&](auto l) __attribute__((always_inline)) {
        K::Multiply<L>(x[l], x[l], entry[l], n, inverse);
      });
    } else {
      for (std::size_t l = 0; l < Lanes; ++l) {
        for (std::size_t k = 0; k < L; ++k) x[l][k] = entry[l][k];
      }
      started = true;
    }
    i = low;
  }
}

// The powers of up to kLanes bases of a short modulus, side by side; each base too long for
// ShortForm goes alone through MontgomeryPowerMod. Every base is read before its own result is
// written, and no other, so a result may be its own base.
template <std::size_t L>
void ShortPowers(const MontgomeryContext& context, std::span<const std::span<Word>> results,
                 std::span<const std::span<const Word>> bases, std::span<const Word> exponent,
                 std::size_t bits) {
  Limb x[kLanes][L];
  std::size_t lanes[kLanes];
  std::size_t count = 0;
  for (std::size_t i = 0; i < results.size(); ++i) {
    if (ShortForm<L>(context, x[count], bases[i])) {
      lanes[count++] = i;
    } else {
      MontgomeryPowerMod(context, results[i], bases[i], exponent);
    }
  }
  switch (count) {
    case 4: PowerLanes<L, 4>(context, x, exponent, bits); break;
    case 3: PowerLanes<L, 3>(context, x, exponent, bits); break;
    case 2: PowerLanes<L, 2>(context, x, exponent, bits); break;
    case 1: PowerLanes<L, 1>(context, x, exponent, bits); break;
    default: break;
  }
  for (std::size_t k = 0; k < count; ++k) OutOfForm<L>(context, results[lanes[k]], x[k]);
}

}  // namespace

void MontgomerySetUp(MontgomeryContext& context, std::span<const Word> modulus) {
  SetUp(context, modulus);
}

void MontgomeryFromWords(const MontgomeryContext& context, MontgomeryValue& result,
                         std::span<const Word> x) {
  const std::size_t limbs = Size(context) + 1;
  const Limb* n = context.modulus.data();
  const std::size_t xLimbs = (16 * SignificantLength(x) + kBits - 1) / kBits;
  const std::size_t chunks = xLimbs == 0 ? 1 : (xLimbs + limbs - 1) / limbs;
  // Horner's rule in chunks of `limbs` limbs, highest first: f := f * R + chunk * R. Both products
  // are below 2n (one factor is below n), so one subtraction makes them fully reduced for the sum.
  const auto Chunk = [&](std::size_t c) {
    MontgomeryValue chunk;
    for (std::size_t i = 0; i < chunk.size(); ++i)
      chunk[i] = i < limbs ? LimbOf(x, c * limbs + i) : 0;
    kFixed.multiply[limbs - 1](context, chunk, chunk, context.rSquared);
    ReduceOnce(chunk.data(), chunk.data(), 0, n, limbs);
    return chunk;
  };
  MontgomeryValue f = Chunk(chunks - 1);
  for (std::size_t c = chunks - 1; c-- > 0;) {
    const MontgomeryValue chunk = Chunk(c);
    kFixed.multiply[limbs - 1](context, f, f, context.rSquared);
    ReduceOnce(f.data(), f.data(), 0, n, limbs);
    AddModulo(f.data(), f.data(), chunk.data(), n, limbs);
  }
  result = f;
}

void MontgomeryToWords(const MontgomeryContext& context, std::span<Word> result,
                       const MontgomeryValue& x) {
  const MontgomeryValue value = Residue(context, x);
  std::array<Word, kMaxModulusWords> words;
  const std::size_t count = std::min(words.size(), (context.limbs * kBits + 15) / 16);
  for (std::size_t i = 0; i < count; ++i) words[i] = WordOf(value, i);
  const std::size_t length = SignificantLength(std::span<const Word>(words.data(), count));
  if (length > result.size()) System::Halt();
  for (std::size_t i = 0; i < result.size(); ++i) result[i] = i < length ? words[i] : 0;
}

void MontgomeryMultiply(const MontgomeryContext& context, MontgomeryValue& result,
                        const MontgomeryValue& a, const MontgomeryValue& b) {
  kFixed.multiply[Size(context)](context, result, a, b);
}

void MontgomerySquare(const MontgomeryContext& context, MontgomeryValue& x) {
  kFixed.square[Size(context)](context, x);
}

void MontgomeryPower(const MontgomeryContext& context, MontgomeryValue& result,
                     const MontgomeryValue& base, std::span<const Word> exponent) {
  kFixed.power[Size(context)](context, result, base, exponent);
}

bool MontgomeryIsOne(const MontgomeryContext& context, const MontgomeryValue& x) {
  return Equal(Reduced(context, x), context.one, context.limbs);
}

bool MontgomeryIsMinusOne(const MontgomeryContext& context, const MontgomeryValue& x) {
  return Equal(Reduced(context, x), context.minusOne, context.limbs);
}

void MontgomeryPowerMod(const MontgomeryContext& context, std::span<Word> result,
                        std::span<const Word> base, std::span<const Word> exponent) {
  Size(context);  // halts on a context never set up
  const std::size_t words = SignificantLength(exponent);
  if (words == 0) {
    // The plain algorithm returns its unreduced start value 1, even for the modulus 1.
    if (result.empty()) System::Halt();
    for (std::size_t i = 0; i < result.size(); ++i) result[i] = i == 0 ? 1 : 0;
    return;
  }
  const std::span<const Word> e = exponent.first(words);
  if (ShortPowerOf(context, result, base, e, BitLength(e, words))) return;
  MontgomeryValue x;
  MontgomeryFromWords(context, x, base);
  MontgomeryPower(context, x, x, e);
  MontgomeryToWords(context, result, x);
}

void MontgomeryPowerModBlocks(const MontgomeryContext& context,
                              std::span<const std::span<Word>> results,
                              std::span<const std::span<const Word>> bases,
                              std::span<const Word> exponent) {
  Size(context);  // halts on a context never set up
  if (results.size() != bases.size()) System::Halt();
  const std::size_t words = SignificantLength(exponent);
  if (words == 0 || context.limbs > kShortLimbs) {
    for (std::size_t i = 0; i < results.size(); ++i) {
      MontgomeryPowerMod(context, results[i], bases[i], exponent);
    }
    return;
  }
  static_assert(kShortLimbs == 3);
  const std::span<const Word> e = exponent.first(words);
  const std::size_t bits = BitLength(e, words);
  for (std::size_t first = 0; first < results.size(); first += kLanes) {
    const std::size_t count = std::min(kLanes, results.size() - first);
    const auto r = results.subspan(first, count);
    const auto b = bases.subspan(first, count);
    switch (context.limbs) {
      case 1: ShortPowers<1>(context, r, b, e, bits); break;
      case 2: ShortPowers<2>(context, r, b, e, bits); break;
      default: ShortPowers<3>(context, r, b, e, bits); break;
    }
  }
}

void MontgomeryPowerMod(std::span<Word> result, std::span<const Word> base,
                        std::span<const Word> exponent, std::span<const Word> modulus) {
  const std::size_t modulusWords = SignificantLength(modulus);
  const std::size_t exponentWords = SignificantLength(exponent);
  // A modulus of up to 11 words (at most 176 bits, 3 limbs) is set up on the stack as far as this
  // one power needs: for a base below it no further, for a longer one completely. A zero
  // exponent, the modulus 1 and the longest bases take the general road, which halts on the same
  // moduli.
  constexpr std::size_t kShortWords = kShortLimbs * kBits / 16;
  if (modulusWords > 0 && modulusWords <= kShortWords && exponentWords > 0) {
    ScratchContext scratch;
    const std::size_t modulusBits = SetUpModulus(scratch, modulus);
    const std::span<const Word> e = exponent.first(exponentWords);
    const std::size_t bits = BitLength(e, exponentWords);
    if (modulusBits > 1 &&
        OnePowerOf(scratch, result, base, e, bits, (modulusBits + kBits - 1) / kBits)) {
      return;
    }
    SetUp(scratch, modulus);
    if (ShortPowerOf(scratch, result, base, e, bits)) return;
  }
  MontgomeryContext context;
  MontgomerySetUp(context, modulus);
  MontgomeryPowerMod(context, result, base, exponent);
}

}  // namespace MPC
