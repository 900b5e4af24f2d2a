// Fixed-size Montgomery multiplication and squaring, private to the engine. The limb count is a
// template argument so that every loop has a constant trip count and unrolls completely.
#pragma once

#include <cstddef>
#include <type_traits>

#include "mpc/montgomery.h"

namespace MPC::MontgomeryKernels {

__extension__ typedef unsigned __int128 Wide;

// A 192-bit column sum: products and reduction terms of one column meet here.
struct Column {
  Limb lo = 0;
  Limb hi = 0;
  Limb top = 0;
};

[[gnu::always_inline]] inline void MultiplyAdd(Column& c, Limb a, Limb b) {
  const Wide product = static_cast<Wide>(a) * b;
  const Wide sum = ((static_cast<Wide>(c.hi) << 64) | c.lo) + product;
  c.top += sum < product;
  c.lo = static_cast<Limb>(sum);
  c.hi = static_cast<Limb>(sum >> 64);
}

[[gnu::always_inline]] inline void AddTwice(Column& c, const Column& d) {
  for (int twice = 0; twice < 2; ++twice) {
    const Wide low = (static_cast<Wide>(d.hi) << 64) | d.lo;
    const Wide sum = ((static_cast<Wide>(c.hi) << 64) | c.lo) + low;
    c.top += d.top + (sum < low);
    c.lo = static_cast<Limb>(sum);
    c.hi = static_cast<Limb>(sum >> 64);
  }
}

[[gnu::always_inline]] inline void NextColumn(Column& c) {
  c.lo = c.hi;
  c.hi = c.top;
  c.top = 0;
}

// f(integral_constant<I>) for I = From .. To - 1, unrolled at compile time so that every index
// is a constant and every limb can live in a register.
template <std::size_t From, std::size_t To, typename F>
[[gnu::always_inline]] inline void Unrolled(F&& f) {
  if constexpr (From < To) {
    f(std::integral_constant<std::size_t, From>{});
    Unrolled<From + 1, To>(f);
  }
}

// r := t + carry * R - (carry ? n : 0). For t + carry * R < R + n this is below R, and the only
// value the next step has to wait for is the carry, not a comparison over every limb.
template <std::size_t L>
[[gnu::always_inline]] inline void SubtractOnCarry(Limb* r, const Limb* t, Limb carry,
                                                   const Limb* n) {
  const Limb mask = static_cast<Limb>(0) - carry;
  Limb borrow = 0;
  Unrolled<0, L>([&](auto i) __attribute__((always_inline)) {
    const Wide diff = static_cast<Wide>(t[i]) - (n[i] & mask) - borrow;
    r[i] = static_cast<Limb>(diff);
    borrow = static_cast<Limb>(diff >> 64) & 1;
  });
}

// r := a * b / R mod n, below R, for a and b below R: the product and its reduction are summed
// column by column in one accumulator. r may be a or b.
template <std::size_t L>
[[gnu::always_inline]] inline void Multiply(Limb* r, const Limb* a, const Limb* b, const Limb* n,
                                            Limb inverse) {
  Limb m[L];
  Limb t[L];
  Column c;
  Unrolled<0, 2 * L - 1>([&](auto k) __attribute__((always_inline)) {
    constexpr std::size_t low = k < L ? 0 : k - L + 1;
    Unrolled<low, (k < L ? k : L)>([&](auto j) __attribute__((always_inline)) {
      MultiplyAdd(c, a[j], b[k - j]);
      MultiplyAdd(c, m[j], n[k - j]);
    });
    if constexpr (k < L) {
      MultiplyAdd(c, a[k], b[0]);
      m[k] = c.lo * inverse;
      MultiplyAdd(c, m[k], n[0]);
    } else {
      t[k - L] = c.lo;
    }
    NextColumn(c);
  });
  t[L - 1] = c.lo;
  SubtractOnCarry<L>(r, t, c.hi, n);
}

// r := a * a / R mod n, below R, for a below R: each cross product once, doubled per column. r may
// be a.
template <std::size_t L>
[[gnu::always_inline]] inline void Square(Limb* r, const Limb* a, const Limb* n, Limb inverse) {
  Limb m[L];
  Limb t[L];
  Column c;
  Unrolled<0, 2 * L - 1>([&](auto k) __attribute__((always_inline)) {
    constexpr std::size_t low = k < L ? 0 : k - L + 1;
    Column cross;
    Unrolled<low, (k + 1) / 2>([&](auto i) __attribute__((always_inline)) {
      MultiplyAdd(cross, a[i], a[k - i]);
    });
    AddTwice(c, cross);
    if constexpr (k % 2 == 0) MultiplyAdd(c, a[k / 2], a[k / 2]);
    Unrolled<low, (k < L ? k : L)>([&](auto j) __attribute__((always_inline)) {
      MultiplyAdd(c, m[j], n[k - j]);
    });
    if constexpr (k < L) {
      m[k] = c.lo * inverse;
      MultiplyAdd(c, m[k], n[0]);
    } else {
      t[k - L] = c.lo;
    }
    NextColumn(c);
  });
  t[L - 1] = c.lo;
  SubtractOnCarry<L>(r, t, c.hi, n);
}

}  // namespace MPC::MontgomeryKernels
