// Fixed-size Montgomery multiplication and squaring, private to the engine. The limb count is a
// template argument so that every loop has a constant trip count and unrolls completely.
//
// Both kernels sum the product and its reduction column by column, in one pass. A 61-bit limb
// keeps every product below 2^122 (2^123 against a doubled limb), so even the largest column of
// 12 limbs and the carry from the column below stay under 2^127: one 128-bit accumulator, no
// carry word.
#pragma once

#include <cstddef>
#include <type_traits>

#include "mpc/montgomery.h"

namespace MPC::MontgomeryKernels {

__extension__ typedef unsigned __int128 Wide;

inline constexpr Limb kLimbMask = (Limb{1} << kMontgomeryLimbBits) - 1;

// f(integral_constant<I>) for I = From .. To - 1, unrolled at compile time so that every index
// is a constant and every limb can live in a register.
template <std::size_t From, std::size_t To, typename F>
[[gnu::always_inline]] inline void Unrolled(F&& f) {
  if constexpr (From < To) {
    f(std::integral_constant<std::size_t, From>{});
    Unrolled<From + 1, To>(f);
  }
}

[[gnu::always_inline]] inline void MultiplyAdd(Wide& column, Limb a, Limb b) {
  column += static_cast<Wide>(a) * b;
}

// The quotient digit that clears the column's low limb, added to the column with n[0].
[[gnu::always_inline]] inline Limb Reduce(Wide& column, Limb n0, Limb inverse) {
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
      m[k] = Reduce(c, n[0], inverse);
    } else {
      t[k - L] = static_cast<Limb>(c) & kLimbMask;
    }
    c >>= kMontgomeryLimbBits;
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
      m[k] = Reduce(c, n[0], inverse);
    } else {
      t[k - L] = static_cast<Limb>(c) & kLimbMask;
    }
    c >>= kMontgomeryLimbBits;
  });
  t[L - 1] = static_cast<Limb>(c);
  Unrolled<0, L>([&](auto i) __attribute__((always_inline)) { r[i] = t[i]; });
}

}  // namespace MPC::MontgomeryKernels
