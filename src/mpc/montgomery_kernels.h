// Fixed-size Montgomery multiplication and squaring, private to the engine. The limb count is a
// template argument so that every loop has a constant trip count and unrolls completely.
#pragma once

#include <cstddef>

#include "mpc/montgomery.h"

namespace MPC::MontgomeryKernels {

__extension__ typedef unsigned __int128 Wide;

// A 192-bit column sum: products and reduction terms of one column meet here.
struct Column {
  Limb lo = 0;
  Limb hi = 0;
  Limb top = 0;
};

inline void MultiplyAdd(Column& c, Limb a, Limb b) {
  const Wide product = static_cast<Wide>(a) * b;
  const Wide sum = ((static_cast<Wide>(c.hi) << 64) | c.lo) + product;
  c.top += sum < product;
  c.lo = static_cast<Limb>(sum);
  c.hi = static_cast<Limb>(sum >> 64);
}

inline void AddTwice(Column& c, const Column& d) {
  for (int twice = 0; twice < 2; ++twice) {
    const Wide low = (static_cast<Wide>(d.hi) << 64) | d.lo;
    const Wide sum = ((static_cast<Wide>(c.hi) << 64) | c.lo) + low;
    c.top += d.top + (sum < low);
    c.lo = static_cast<Limb>(sum);
    c.hi = static_cast<Limb>(sum >> 64);
  }
}

inline void NextColumn(Column& c) {
  c.lo = c.hi;
  c.hi = c.top;
  c.top = 0;
}

// r := t + carry * R reduced below n, for t + carry * R < 2n; without a branch on the data.
template <std::size_t L>
inline void FinalSubtract(Limb* r, const Limb* t, Limb carry, const Limb* n) {
  Limb d[L];
  Limb borrow = 0;
#pragma GCC unroll 16
  for (std::size_t i = 0; i < L; ++i) {
    const Wide diff = static_cast<Wide>(t[i]) - n[i] - borrow;
    d[i] = static_cast<Limb>(diff);
    borrow = static_cast<Limb>(diff >> 64) & 1;
  }
  // Keep t only when it was already below n and nothing carried out.
  const Limb keep = static_cast<Limb>(0) - (borrow & (carry ^ 1));
#pragma GCC unroll 16
  for (std::size_t i = 0; i < L; ++i) r[i] = (t[i] & keep) | (d[i] & ~keep);
}

// r := a * b / R mod n, operand scanning of the product and the reduction in the same columns.
// Needs a * b < R * n; r may be a or b.
template <std::size_t L>
inline void Multiply(Limb* r, const Limb* a, const Limb* b, const Limb* n, Limb inverse) {
  Limb m[L];
  Limb t[L];
  Column c;
#pragma GCC unroll 16
  for (std::size_t k = 0; k < L; ++k) {
#pragma GCC unroll 16
    for (std::size_t j = 0; j < k; ++j) {
      MultiplyAdd(c, a[j], b[k - j]);
      MultiplyAdd(c, m[j], n[k - j]);
    }
    MultiplyAdd(c, a[k], b[0]);
    m[k] = c.lo * inverse;
    MultiplyAdd(c, m[k], n[0]);
    NextColumn(c);
  }
#pragma GCC unroll 16
  for (std::size_t k = L; k < 2 * L - 1; ++k) {
#pragma GCC unroll 16
    for (std::size_t j = k - L + 1; j < L; ++j) {
      MultiplyAdd(c, a[j], b[k - j]);
      MultiplyAdd(c, m[j], n[k - j]);
    }
    t[k - L] = c.lo;
    NextColumn(c);
  }
  t[L - 1] = c.lo;
  FinalSubtract<L>(r, t, c.hi, n);
}

// r := a * a / R mod n: each cross product once, doubled per column. Needs a < n; r may be a.
template <std::size_t L>
inline void Square(Limb* r, const Limb* a, const Limb* n, Limb inverse) {
  Limb m[L];
  Limb t[L];
  Column c;
#pragma GCC unroll 16
  for (std::size_t k = 0; k < 2 * L - 1; ++k) {
    const std::size_t low = k < L ? 0 : k - L + 1;
    Column cross;
#pragma GCC unroll 16
    for (std::size_t i = low; 2 * i < k; ++i) MultiplyAdd(cross, a[i], a[k - i]);
    AddTwice(c, cross);
    if (k % 2 == 0) MultiplyAdd(c, a[k / 2], a[k / 2]);
#pragma GCC unroll 16
    for (std::size_t j = low; j < k && j < L; ++j) MultiplyAdd(c, m[j], n[k - j]);
    if (k < L) {
      m[k] = c.lo * inverse;
      MultiplyAdd(c, m[k], n[0]);
    } else {
      t[k - L] = c.lo;
    }
    NextColumn(c);
  }
  t[L - 1] = c.lo;
  FinalSubtract<L>(r, t, c.hi, n);
}

}  // namespace MPC::MontgomeryKernels
