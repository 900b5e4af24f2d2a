// The 128-bit unsigned integer of the Montgomery roads: the product of two 64-bit limbs, a column of
// such products, a two-limb dividend. Where the compiler has a 128-bit integer (every 64-bit
// target of GCC and Clang) it is that; elsewhere (32-bit targets such as armhf or i386) it is
// PortableWide, two 64-bit halves with the operators those roads use. PortableWide is defined on
// every target, so that the tests can hold it against the compiler's own.
#pragma once

#include <compare>
#include <cstdint>

namespace MPC::MontgomeryInternal {

class PortableWide {
 public:
  constexpr PortableWide() = default;
  // Implicit, as an integer widens: a limb mixes with a wide value in an expression.
  constexpr PortableWide(std::uint64_t low) : low_(low) {}  // NOLINT(google-explicit-constructor)
  constexpr PortableWide(std::uint64_t high, std::uint64_t low) : high_(high), low_(low) {}

  // The low 64 bits, as a cast of the built-in type gives them.
  explicit constexpr operator std::uint64_t() const { return low_; }
  constexpr std::uint64_t high() const { return high_; }
  constexpr std::uint64_t low() const { return low_; }

  // The full product of two 64-bit numbers, from the four products of their 32-bit halves.
  static constexpr PortableWide Product(std::uint64_t a, std::uint64_t b) {
    constexpr std::uint64_t kHalf = 0xFFFFFFFF;
    const std::uint64_t lowLow = (a & kHalf) * (b & kHalf);
    const std::uint64_t lowHigh = (a & kHalf) * (b >> 32);
    const std::uint64_t highLow = (a >> 32) * (b & kHalf);
    const std::uint64_t highHigh = (a >> 32) * (b >> 32);
    // The middle column: at most three 32-bit numbers, so it cannot overflow 64 bits.
    const std::uint64_t middle = (lowLow >> 32) + (lowHigh & kHalf) + (highLow & kHalf);
    return {highHigh + (lowHigh >> 32) + (highLow >> 32) + (middle >> 32),
            (middle << 32) | (lowLow & kHalf)};
  }

  // Arithmetic modulo 2^128, as the built-in type's.
  friend constexpr PortableWide operator*(PortableWide a, PortableWide b) {
    PortableWide p = Product(a.low_, b.low_);
    p.high_ += a.high_ * b.low_ + a.low_ * b.high_;
    return p;
  }
  friend constexpr PortableWide operator+(PortableWide a, PortableWide b) {
    const std::uint64_t low = a.low_ + b.low_;
    return {a.high_ + b.high_ + (low < a.low_ ? 1 : 0), low};
  }
  friend constexpr PortableWide operator-(PortableWide a, PortableWide b) {
    return {a.high_ - b.high_ - (a.low_ < b.low_ ? 1 : 0), a.low_ - b.low_};
  }
  friend constexpr PortableWide operator|(PortableWide a, PortableWide b) {
    return {a.high_ | b.high_, a.low_ | b.low_};
  }
  // Shifts by 0 to 127 bits.
  friend constexpr PortableWide operator<<(PortableWide a, unsigned shift) {
    if (shift == 0) return a;
    if (shift >= 64) return {a.low_ << (shift - 64), 0};
    return {(a.high_ << shift) | (a.low_ >> (64 - shift)), a.low_ << shift};
  }
  friend constexpr PortableWide operator>>(PortableWide a, unsigned shift) {
    if (shift == 0) return a;
    if (shift >= 64) return {0, a.high_ >> (shift - 64)};
    return {a.high_ >> shift, (a.low_ >> shift) | (a.high_ << (64 - shift))};
  }
  friend constexpr bool operator==(PortableWide a, PortableWide b) = default;
  friend constexpr std::strong_ordering operator<=>(PortableWide a, PortableWide b) {
    if (a.high_ != b.high_) return a.high_ <=> b.high_;
    return a.low_ <=> b.low_;
  }
  // Quotient and remainder bit by bit: only the set-up divides, never the power loops. No caller
  // divides by zero.
  static constexpr void Divide(PortableWide a, PortableWide d, PortableWide& quotient,
                               PortableWide& remainder) {
    quotient = 0;
    remainder = 0;
    for (unsigned bit = 128; bit-- > 0;) {
      remainder = (remainder << 1) | ((a >> bit).low_ & 1);
      quotient = quotient << 1;
      if (remainder >= d) {
        remainder = remainder - d;
        quotient = quotient | 1;
      }
    }
  }
  friend constexpr PortableWide operator/(PortableWide a, PortableWide d) {
    PortableWide q;
    PortableWide r;
    Divide(a, d, q, r);
    return q;
  }
  friend constexpr PortableWide operator%(PortableWide a, PortableWide d) {
    PortableWide q;
    PortableWide r;
    Divide(a, d, q, r);
    return r;
  }

  PortableWide& operator+=(PortableWide b) { return *this = *this + b; }
  PortableWide& operator>>=(unsigned shift) { return *this = *this >> shift; }

 private:
  std::uint64_t high_ = 0;
  std::uint64_t low_ = 0;
};

#ifdef __SIZEOF_INT128__
__extension__ typedef unsigned __int128 Wide;
#else
using Wide = PortableWide;
#endif

}  // namespace MPC::MontgomeryInternal
