// An encoder and decoder of the encrypted file format written on GMP alone, so that the program's
// files are checked against an independent reading of the format; and RSA keys made from GMP
// primes, written as key files, so that these tests need no key generation.
#pragma once

#include <gmp.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "oracle/gmp_integer.h"

namespace GmpFormat {

struct Key {
  Oracle::Integer n;
  Oracle::Integer e;
  Oracle::Integer d;

  std::size_t PlainBlockSize() const { return n.Bytes() - 1; }
  std::size_t CipherBlockSize() const { return n.Bytes(); }
};

namespace Detail {

inline Oracle::Integer RandomPrime(gmp_randstate_t random, int digits) {
  Oracle::Integer low;
  Oracle::Integer span;
  mpz_ui_pow_ui(low.get(), 10, static_cast<unsigned long>(digits - 1));
  mpz_mul_ui(span.get(), low.get(), 9);
  Oracle::Integer p;
  do {
    mpz_urandomm(p.get(), random, span.get());
    mpz_add(p.get(), p.get(), low.get());
    mpz_nextprime(p.get(), p.get());
  } while (p.Decimal().size() != static_cast<std::size_t>(digits));
  return p;
}

}  // namespace Detail

// n = p q with exactly the given number of decimal digits (7 or more), d a random number coprime
// to (p - 1)(q - 1), e its inverse. The same digits and seed give the same key.
inline Key MakeKey(int digits, unsigned long seed) {
  gmp_randstate_t random;
  gmp_randinit_mt(random);
  gmp_randseed_ui(random, seed * 1000 + static_cast<unsigned long>(digits));
  Key key;
  Oracle::Integer p;
  Oracle::Integer q;
  do {
    p = Detail::RandomPrime(random, digits / 2);
    q = Detail::RandomPrime(random, digits - digits / 2);
    mpz_mul(key.n.get(), p.get(), q.get());
  } while (mpz_cmp(p.get(), q.get()) == 0 ||
           key.n.Decimal().size() != static_cast<std::size_t>(digits));
  Oracle::Integer phi;
  Oracle::Integer q1;
  mpz_sub_ui(phi.get(), p.get(), 1);
  mpz_sub_ui(q1.get(), q.get(), 1);
  mpz_mul(phi.get(), phi.get(), q1.get());
  Oracle::Integer limit;
  Oracle::Integer common;
  mpz_sub_ui(limit.get(), phi.get(), 3);
  do {
    mpz_urandomm(key.d.get(), random, limit.get());
    mpz_add_ui(key.d.get(), key.d.get(), 3);
    mpz_gcd(common.get(), key.d.get(), phi.get());
  } while (mpz_cmp_ui(common.get(), 1) != 0);
  mpz_invert(key.e.get(), key.d.get(), phi.get());
  gmp_randclear(random);
  return key;
}

// A key file as key generation writes it: two CR LF lines and the end-of-text byte.
inline std::string KeyFileText(const Oracle::Integer& n, char letter, const Oracle::Integer& exponent) {
  return "n = " + n.Decimal() + "\r\n" + letter + " = " + exponent.Decimal() + "\r\n\x1A";
}

inline const std::string kHeaderStart = "Quorvanel File Version 0.0,key-";

// The plain stream before its filler: name, 0, 32-bit length, data, 0.
inline std::string StreamHead(const std::string& name, const std::string& data) {
  const auto length = static_cast<std::uint32_t>(data.size());
  std::string stream = name + '\0';
  for (int shift = 0; shift < 32; shift += 8) stream += static_cast<char>(length >> shift);
  return stream + data + '\0';
}

inline std::size_t BlockCount(const Key& key, std::size_t streamHeadSize) {
  const std::size_t plain = key.PlainBlockSize();
  return (streamHeadSize + plain - 1) / plain;
}

// The whole encrypted file; filler() gives each filler byte in stream order.
inline std::string Encode(const Key& key, const std::string& keyName, const std::string& stream,
                          const std::function<std::uint8_t()>& filler) {
  const std::size_t plain = key.PlainBlockSize();
  std::string padded = stream;
  while (padded.size() % plain != 0) padded += static_cast<char>(filler());
  std::string file = kHeaderStart + keyName + '\x1A';
  Oracle::Integer c;
  for (std::size_t at = 0; at < padded.size(); at += plain) {
    const Oracle::Integer m = Oracle::Integer::FromLittleEndian(padded.substr(at, plain));
    mpz_powm(c.get(), m.get(), key.e.get(), key.n.get());
    file += c.LittleEndian(key.CipherBlockSize());
  }
  return file;
}

struct Decoded {
  bool headerOk = false;
  std::string keyName;
  std::size_t blocks = 0;
  bool wholeBlocks = false;  // the body is a whole number of cipher blocks
  bool valuesBelowModulus = false;
  std::string stream;  // every plaintext byte of every block
  std::string name;
  std::uint32_t length = 0;
  std::string data;
  bool closingZero = false;  // a 0 follows the data
  std::string filler;        // what follows that 0
};

inline Decoded Decode(const Key& key, const std::string& file) {
  Decoded out;
  const std::size_t end = file.find('\x1A', kHeaderStart.size());
  if (file.compare(0, kHeaderStart.size(), kHeaderStart) != 0 || end == std::string::npos) {
    return out;
  }
  out.headerOk = true;
  out.keyName = file.substr(kHeaderStart.size(), end - kHeaderStart.size());
  const std::string body = file.substr(end + 1);
  const std::size_t cipher = key.CipherBlockSize();
  out.blocks = body.size() / cipher;
  out.wholeBlocks = body.size() % cipher == 0;
  out.valuesBelowModulus = true;
  Oracle::Integer m;
  for (std::size_t b = 0; b < out.blocks; ++b) {
    const Oracle::Integer c = Oracle::Integer::FromLittleEndian(body.substr(b * cipher, cipher));
    if (mpz_cmp(c.get(), key.n.get()) >= 0) out.valuesBelowModulus = false;
    mpz_powm(m.get(), c.get(), key.d.get(), key.n.get());
    out.stream += m.LittleEndian(key.PlainBlockSize());
  }
  const std::size_t zero = out.stream.find('\0');
  if (zero == std::string::npos || zero + 5 > out.stream.size()) return out;
  out.name = out.stream.substr(0, zero);
  for (int i = 0; i < 4; ++i) {
    out.length |= std::uint32_t{static_cast<unsigned char>(out.stream[zero + 1 + i])} << (8 * i);
  }
  const std::size_t dataAt = zero + 5;
  out.data = out.stream.substr(dataAt, out.length);
  const std::size_t after = dataAt + out.length;
  if (after < out.stream.size()) {
    out.closingZero = out.stream[after] == '\0';
    out.filler = out.stream.substr(after + 1);
  }
  return out;
}

}  // namespace GmpFormat
