// The one GMP number of the tests and benchmarks: an mpz_t that frees itself, made from decimal
// text, a machine number or the program's 16-bit words (least significant first), and read back
// as decimal text, bytes or words. Every oracle here is written with it.
#pragma once

#include <gmp.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace Oracle {

class Integer {
 public:
  Integer() { mpz_init(value_); }
  explicit Integer(const char* decimal) { mpz_init_set_str(value_, decimal, 10); }
  explicit Integer(const std::string& decimal) : Integer(decimal.c_str()) {}
  explicit Integer(unsigned long value) { mpz_init_set_ui(value_, value); }
  explicit Integer(std::span<const std::uint16_t> words) : Integer() {
    mpz_import(value_, words.size(), -1, sizeof(std::uint16_t), 0, 0, words.data());
  }
  Integer(const Integer& other) { mpz_init_set(value_, other.value_); }
  Integer& operator=(const Integer& other) {
    mpz_set(value_, other.value_);
    return *this;
  }
  ~Integer() { mpz_clear(value_); }

  mpz_ptr get() { return value_; }
  mpz_srcptr get() const { return value_; }

  bool operator==(const Integer& other) const { return mpz_cmp(value_, other.value_) == 0; }

  std::string Decimal() const {
    std::vector<char> text(mpz_sizeinbase(value_, 10) + 2);
    mpz_get_str(text.data(), 10, value_);
    return text.data();
  }

  // Bytes up to the highest non-zero one (0 for zero).
  std::size_t Bytes() const { return mpz_sgn(value_) == 0 ? 0 : mpz_sizeinbase(value_, 256); }

  // Significant 16-bit words (0 for zero).
  std::size_t Words16() const {
    return mpz_sgn(value_) == 0 ? 0 : (mpz_sizeinbase(value_, 2) + 15) / 16;
  }

  // The first count bytes, least significant first, zero padded.
  std::string LittleEndian(std::size_t count) const {
    std::string bytes(count, '\0');
    std::size_t written = 0;
    std::vector<unsigned char> out(Bytes() + 1);
    mpz_export(out.data(), &written, -1, 1, 0, 0, value_);
    for (std::size_t i = 0; i < written && i < count; ++i) bytes[i] = static_cast<char>(out[i]);
    return bytes;
  }

  // The value in `capacity` words, least significant first, the words above it dropped.
  std::vector<std::uint16_t> ToWords(std::size_t capacity) const {
    std::vector<std::uint16_t> words(std::max(capacity, Words16()), 0);
    std::size_t count = 0;
    mpz_export(words.data(), &count, -1, sizeof(std::uint16_t), 0, 0, value_);
    words.resize(capacity);
    return words;
  }

  // The same in an array of count words (the program's number layout).
  template <std::size_t count>
  std::array<std::uint16_t, count> Words() const {
    const std::vector<std::uint16_t> words = ToWords(count);
    std::array<std::uint16_t, count> out{};
    std::copy(words.begin(), words.end(), out.begin());
    return out;
  }

  static Integer FromLittleEndian(const std::string& bytes) {
    Integer x;
    if (!bytes.empty()) mpz_import(x.value_, bytes.size(), -1, 1, 0, 0, bytes.data());
    return x;
  }

 private:
  mpz_t value_;
};

}  // namespace Oracle
