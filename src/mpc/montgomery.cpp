// The Montgomery engine's set-up, its conversions between words and the form, and its single
// products and comparisons, each dispatched once per call to the kernel made for the modulus's
// limb count.
#include "mpc/montgomery.h"

#include <bit>

#include "mpc/montgomery_internal.h"
#include "mpc/mpc_internal.h"
#include "shell/system.h"

namespace MPC {

using namespace MontgomeryInternal;

void MontgomeryInternal::ReduceOnce(Limb* r, const Limb* t, Limb carry, const Limb* n,
                                    std::size_t limbs) {
  Limb difference[kMontgomeryMaxLimbs];
  Limb borrow = 0;
  for (std::size_t i = 0; i < limbs; ++i) {
    const Limb d = t[i] - n[i] - borrow;
    difference[i] = d & kLimbMask;
    borrow = d >> 63;
  }
  const bool keep = carry == 0 && borrow == 1;
  for (std::size_t i = 0; i < limbs; ++i) r[i] = keep ? t[i] : difference[i];
}

std::size_t MontgomeryInternal::LimbsOf(const MontgomeryContext& context) {
  if (context.limbs == 0 || context.limbs > kMontgomeryMaxLimbs) Shell::Halt();
  return context.limbs;
}

namespace {

using MultiplyKernel = void (*)(Limb*, const Limb*, const Limb*, const Limb*, Limb);
using SquareKernel = void (*)(Limb*, const Limb*, const Limb*, Limb);

struct Kernels {
  MultiplyKernel multiply;
  SquareKernel square;
};

Kernels KernelsOf(std::size_t limbs) {
  Kernels kernels{};
  WithConstant<1, kMontgomeryMaxLimbs>(limbs, [&](auto L) {
    kernels = {&MultiplyLimbs<L>, &SquareLimbs<L>};
  });
  return kernels;
}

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

// r := a + b mod n for a, b below n.
void AddModulo(Limb* r, const Limb* a, const Limb* b, const Limb* n, std::size_t limbs) {
  Limb sum[kMontgomeryMaxLimbs];
  Limb carry = 0;
  for (std::size_t i = 0; i < limbs; ++i) {
    const Limb s = a[i] + b[i] + carry;
    sum[i] = s & kLimbMask;
    carry = s >> kBits;
  }
  ReduceOnce(r, sum, carry, n, limbs);
}

// Limb i of v shifted left by `shift` bits (0 to 60), with the bits that come up from limb i - 1.
Limb ShiftedLimb(const Limb* v, std::size_t i, int shift) {
  const Limb below = i > 0 ? v[i - 1] >> (kBits - shift) : 0;
  return ((v[i] << shift) | below) & kLimbMask;
}

// x := x * 2^61 mod n for x below n, both of L limbs: one step of long division by n normalised
// to a top limb of at least 2^60, whose quotient estimate from the top limbs is at most 2 too
// large. The loops have constant counts, since the primality test sets a modulus up for every
// candidate.
template <std::size_t L>
void ShiftLimbModulo(Limb* x, const Limb* n) {
  constexpr std::size_t limbs = L;
  const int shift = __builtin_clzll(n[limbs - 1]) - (64 - static_cast<int>(kBits));
  Limb d[kMontgomeryMaxLimbs + 1];
  Limb y[kMontgomeryMaxLimbs + 1];
  y[0] = 0;
  for (std::size_t i = 0; i < limbs; ++i) {
    d[i] = ShiftedLimb(n, i, shift);
    y[i + 1] = ShiftedLimb(x, i, shift);
  }
  d[limbs] = 0;
  const Wide top = (static_cast<Wide>(y[limbs]) << kBits) | y[limbs - 1];
  const Wide estimate = top / d[limbs - 1];
  const Limb q = estimate > kLimbMask ? kLimbMask : static_cast<Limb>(estimate);
  Limb carry = 0;
  Limb borrow = 0;
  for (std::size_t i = 0; i <= limbs; ++i) {
    const Wide product = static_cast<Wide>(q) * d[i] + carry;
    carry = static_cast<Limb>(product >> kBits);
    const Limb difference = y[i] - (static_cast<Limb>(product) & kLimbMask) - borrow;
    y[i] = difference & kLimbMask;
    borrow = difference >> 63;
  }
  // A borrow out means the estimate was too large: add d back until the carry returns.
  while (borrow != 0) {
    Limb sumCarry = 0;
    for (std::size_t i = 0; i <= limbs; ++i) {
      const Limb sum = y[i] + d[i] + sumCarry;
      y[i] = sum & kLimbMask;
      sumCarry = sum >> kBits;
    }
    borrow = sumCarry ^ 1;
  }
  for (std::size_t i = 0; i < limbs; ++i) {
    x[i] = ((y[i] >> shift) | (y[i + 1] << (kBits - shift))) & kLimbMask;
  }
}

// R mod n (the form of 1), n - 1 in the form and R^2 mod n, for a modulus of more than one limb.
void SetUpForms(MontgomeryContext& context, std::size_t bits) {
  const std::size_t limbs = context.limbs;
  const MontgomeryValue& n = context.modulus;
  // The division steps work on the limbs n itself fills, one fewer when the spare bits took a
  // limb of their own. 2^(61 * (filled - 1)) is below n; shifting it up to R gives R mod n, the
  // form of 1, and one shift more the form of 2^61.
  const std::size_t filled = (bits + kBits - 1) / kBits;
  const auto ShiftLimb = [&](MontgomeryValue& v) {
    WithConstant<1, kMontgomeryMaxLimbs>(filled,
                                         [&](auto L) { ShiftLimbModulo<L>(v.data(), n.data()); });
  };
  MontgomeryValue x;
  for (std::size_t i = 0; i < x.size(); ++i) x[i] = i + 1 == filled ? 1 : 0;
  for (std::size_t power = filled - 1; power < limbs; ++power) ShiftLimb(x);
  context.one = x;
  // The form of n - 1 is n minus the form of 1, which is not zero: n > 1 is odd, R a power of 2.
  Limb borrow = 0;
  for (std::size_t i = 0; i < kMontgomeryMaxLimbs; ++i) {
    const Limb d = n[i] - x[i] - borrow;
    context.minusOne[i] = d & kLimbMask;
    borrow = d >> 63;
  }
  ShiftLimb(x);
  // R^2 mod n is the form of R = (2^61)^limbs: a power in the form, fully reduced after each
  // step so that every product of two factors below n stays below 2n.
  const MontgomeryValue twoTo61 = x;
  const Kernels kernels = KernelsOf(limbs);
  for (std::size_t bit = std::bit_width(limbs) - 1; bit-- > 0;) {
    kernels.square(x.data(), x.data(), n.data(), context.inverse);
    ReduceOnce(x.data(), x.data(), 0, n.data(), limbs);
    if ((limbs >> bit) & 1) {
      kernels.multiply(x.data(), x.data(), twoTo61.data(), n.data(), context.inverse);
      ReduceOnce(x.data(), x.data(), 0, n.data(), limbs);
    }
  }
  context.rSquared = x;
}

// The residue x / R mod n, fully reduced: for x below R, x * 1 / R reduces to at most n.
MontgomeryValue Residue(const MontgomeryContext& context, const MontgomeryValue& x) {
  const std::size_t limbs = LimbsOf(context);
  MontgomeryValue value = Unit();
  KernelsOf(limbs).multiply(value.data(), x.data(), value.data(), context.modulus.data(),
                            context.inverse);
  ReduceOnce(value.data(), value.data(), 0, context.modulus.data(), limbs);
  return value;
}

// The least value of x's residue class, for x below 2n.
MontgomeryValue Reduced(const MontgomeryContext& context, const MontgomeryValue& x) {
  MontgomeryValue value = x;
  ReduceOnce(value.data(), x.data(), 0, context.modulus.data(), LimbsOf(context));
  return value;
}

}  // namespace

void MontgomerySetUp(MontgomeryContext& context, std::span<const Word> modulus) {
  const std::span<const Word> value = modulus.first(SignificantWords(modulus));
  if (value.empty() || (value[0] & 1) == 0 || value.size() > kMontgomeryMaxWords) Shell::Halt();
  const std::size_t bits = BitLength(value);
  const std::size_t limbs = MontgomeryLimbs(bits);
  context.limbs = limbs;
  Limb cut[kMontgomeryMaxLimbs];
  LimbsOfWords(cut, limbs, value);
  for (std::size_t i = 0; i < kMontgomeryMaxLimbs; ++i) context.modulus[i] = i < limbs ? cut[i] : 0;
  const MontgomeryValue& n = context.modulus;
  context.inverse = (Limb{0} - InverseOfOdd(n[0])) & kLimbMask;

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
    const Limb rSquared = static_cast<Limb>((static_cast<Wide>(one) << kBits) % n[0]);
    for (std::size_t i = 0; i < kMontgomeryMaxLimbs; ++i) {
      context.one[i] = i == 0 ? one : 0;
      context.minusOne[i] = i == 0 ? n[0] - one : 0;
      context.rSquared[i] = i == 0 ? rSquared : 0;
    }
    return;
  }
  SetUpForms(context, bits);
}

void MontgomeryFromWords(const MontgomeryContext& context, MontgomeryValue& result,
                         std::span<const Word> x) {
  const std::size_t limbs = LimbsOf(context);
  const Limb* n = context.modulus.data();
  const Kernels kernels = KernelsOf(limbs);
  const std::size_t words = SignificantWords(x);
  if (words > kMaxWords) Shell::Halt();
  const std::size_t xLimbs = (16 * words + kBits - 1) / kBits;
  const std::size_t chunks = xLimbs == 0 ? 1 : (xLimbs + limbs - 1) / limbs;
  Limb all[(16 * kMaxWords + kBits - 1) / kBits];
  LimbsOfWords(all, xLimbs, x);
  // Horner's rule in chunks of `limbs` limbs, highest first: f := f * R + chunk * R. Both products
  // are below 2n (one factor is below n), so one subtraction makes them fully reduced for the sum.
  const auto Chunk = [&](std::size_t c) {
    MontgomeryValue chunk;
    for (std::size_t i = 0; i < chunk.size(); ++i) {
      const std::size_t at = c * limbs + i;
      chunk[i] = i < limbs && at < xLimbs ? all[at] : 0;
    }
    kernels.multiply(chunk.data(), chunk.data(), context.rSquared.data(), n, context.inverse);
    ReduceOnce(chunk.data(), chunk.data(), 0, n, limbs);
    return chunk;
  };
  MontgomeryValue f = Chunk(chunks - 1);
  for (std::size_t c = chunks - 1; c-- > 0;) {
    const MontgomeryValue chunk = Chunk(c);
    kernels.multiply(f.data(), f.data(), context.rSquared.data(), n, context.inverse);
    ReduceOnce(f.data(), f.data(), 0, n, limbs);
    AddModulo(f.data(), f.data(), chunk.data(), n, limbs);
  }
  result = f;
}

void MontgomeryToWords(const MontgomeryContext& context, std::span<Word> result,
                       const MontgomeryValue& x) {
  const MontgomeryValue value = Residue(context, x);
  WordsOfLimbs<kMontgomeryMaxLimbs>(result, value.data());
}

void MontgomeryMultiply(const MontgomeryContext& context, MontgomeryValue& result,
                        const MontgomeryValue& a, const MontgomeryValue& b) {
  KernelsOf(LimbsOf(context))
      .multiply(result.data(), a.data(), b.data(), context.modulus.data(), context.inverse);
}

void MontgomerySquare(const MontgomeryContext& context, MontgomeryValue& x) {
  KernelsOf(LimbsOf(context)).square(x.data(), x.data(), context.modulus.data(), context.inverse);
}

bool MontgomeryIsOne(const MontgomeryContext& context, const MontgomeryValue& x) {
  return Equal(Reduced(context, x), context.one, context.limbs);
}

bool MontgomeryIsMinusOne(const MontgomeryContext& context, const MontgomeryValue& x) {
  return Equal(Reduced(context, x), context.minusOne, context.limbs);
}

}  // namespace MPC
