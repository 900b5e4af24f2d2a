// An independent model of key generation for the tests and benchmarks: the same random draws as
// the program, in the same order, with GMP doing every piece of arithmetic and every primality
// verdict.
#pragma once

#include <gmp.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "oracle/gmp_integer.h"
#include "random/random_numbers.h"

namespace KeyModel {


template <std::size_t N>
Oracle::Integer FromWords(const std::array<std::uint16_t, N>& words) {
  return Oracle::Integer(std::span<const std::uint16_t>(words));
}

// The caller makes sure x fits N words.
template <std::size_t N>
std::array<std::uint16_t, N> ToWords(const Oracle::Integer& x) {
  return x.Words<N>();
}

// The draws of the program's RandomBelow: the top word below the bound's highest non-zero word,
// each lower word from 0 to 255, again while the result is below 2.
inline Oracle::Integer DrawBelow(const Oracle::Integer& bound) {
  std::vector<std::uint16_t> words((mpz_sizeinbase(bound.get(), 2) + 15) / 16);
  mpz_export(words.data(), nullptr, -1, sizeof(std::uint16_t), 0, 0, bound.get());
  Oracle::Integer x;
  do {
    std::vector<std::uint16_t> drawn(words.size());
    drawn.back() = RandomNumbers::Random(words.back());
    for (std::size_t i = words.size() - 1; i-- > 0;) drawn[i] = RandomNumbers::Random(256);
    mpz_import(x.get(), drawn.size(), -1, sizeof(std::uint16_t), 0, 0, drawn.data());
  } while (mpz_cmp_ui(x.get(), 1) <= 0);
  return x;
}

// n is a strong probable prime to base a: a^m = 1 or a^(2^r m) = -1 for some r < s, n - 1 = 2^s m.
inline bool StrongProbablePrime(const Oracle::Integer& n, const Oracle::Integer& a) {
  Oracle::Integer nm1;
  mpz_sub_ui(nm1.get(), n.get(), 1);
  const mp_bitcnt_t s = mpz_scan1(nm1.get(), 0);
  Oracle::Integer m;
  mpz_tdiv_q_2exp(m.get(), nm1.get(), s);
  Oracle::Integer y;
  mpz_powm(y.get(), a.get(), m.get(), n.get());
  if (mpz_cmp_ui(y.get(), 1) == 0) return true;
  for (mp_bitcnt_t r = 0; r < s; ++r) {
    if (y == nm1) return true;
    mpz_powm_ui(y.get(), y.get(), 2, n.get());
  }
  return false;
}

// The prime search for `digits` digits; appends its progress line to screen.
inline Oracle::Integer FindPrime(unsigned digits, std::string& screen) {
  std::string text(digits, '0');
  text[digits - 1] = static_cast<char>('1' + 2 * RandomNumbers::Random(5));
  for (unsigned position = digits - 2; position >= 1; --position) {
    text[position] = static_cast<char>('0' + RandomNumbers::Random(10));
  }
  text[0] = static_cast<char>('1' + RandomNumbers::Random(9));
  Oracle::Integer n(text);
  for (;; mpz_add_ui(n.get(), n.get(), 2)) {
    bool composite = false;
    for (const unsigned long factor : {3, 5, 17, 7, 13, 11, 31}) {
      if (mpz_divisible_ui_p(n.get(), factor) != 0) composite = true;
    }
    for (int trial = 0; trial < 10 && !composite; ++trial) {
      screen += '*';
      composite = !StrongProbablePrime(n, DrawBelow(n));
    }
    if (!composite) break;
    screen += '-';
  }
  screen += "\r\n";
  return n;
}

struct KeyPair {
  Oracle::Integer n;
  Oracle::Integer phi;
  Oracle::Integer d;
  Oracle::Integer e;
  unsigned attempts = 0;
};

// d is drawn until it is coprime to phi; e is GMP's inverse of d.
inline KeyPair ComputeKeyPair(const Oracle::Integer& p, const Oracle::Integer& q) {
  KeyPair keys;
  mpz_mul(keys.n.get(), p.get(), q.get());
  Oracle::Integer pm1;
  Oracle::Integer qm1;
  mpz_sub_ui(pm1.get(), p.get(), 1);
  mpz_sub_ui(qm1.get(), q.get(), 1);
  mpz_mul(keys.phi.get(), pm1.get(), qm1.get());
  Oracle::Integer common;
  do {
    ++keys.attempts;
    keys.d = DrawBelow(keys.phi);
    mpz_gcd(common.get(), keys.d.get(), keys.phi.get());
  } while (mpz_cmp_ui(common.get(), 1) != 0);
  mpz_invert(keys.e.get(), keys.d.get(), keys.phi.get());
  return keys;
}

struct Generated {
  Oracle::Integer p;
  Oracle::Integer q;
  KeyPair keys;
  std::string screen;  // from the first progress line to the line of e
};

// Menu G for keyDigits digits, from the first draw after the digit count was accepted.
inline Generated GenerateKeys(unsigned keyDigits) {
  Generated g;
  g.p = FindPrime((keyDigits - 1) / 2, g.screen);
  g.screen += "p = " + g.p.Decimal() + "\r\n";
  g.q = FindPrime((keyDigits + 2) / 2, g.screen);
  g.screen += "q = " + g.q.Decimal() + "\r\n";
  g.keys = ComputeKeyPair(g.p, g.q);
  g.screen += "n = " + g.keys.n.Decimal() + "\r\n";
  g.screen += std::string(g.keys.attempts, '+') + "\r\n";
  g.screen += "d = " + g.keys.d.Decimal() + "\r\n";
  g.screen += "e = " + g.keys.e.Decimal() + "\r\n";
  return g;
}

}  // namespace KeyModel
