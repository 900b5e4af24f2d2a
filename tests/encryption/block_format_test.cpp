// Block sizes against the byte length GMP gives for the same modulus, at both ends of every length;
// a block's bytes to and from the number against GMP's import, at every block size.
#include "encryption/block_format.h"

#include <gtest/gtest.h>

#include <span>
#include <string>

#include "oracle/gmp_format.h"

namespace {

using Encryption::KeyNumber;

TEST(BlockSizes, FollowTheModulusByteLength) {
  for (unsigned bytes = 1; bytes <= 2 * Encryption::kKeyWords; ++bytes) {
    Oracle::Integer lowest;
    Oracle::Integer highest;
    mpz_ui_pow_ui(lowest.get(), 256, bytes - 1);
    mpz_ui_pow_ui(highest.get(), 256, bytes);
    mpz_sub_ui(highest.get(), highest.get(), 1);
    for (const Oracle::Integer* n : {&lowest, &highest}) {
      SCOPED_TRACE(n->Decimal());
      ASSERT_EQ(n->Bytes(), bytes);
      const KeyNumber modulus = n->Words<Encryption::kKeyWords>();
      EXPECT_EQ(Encryption::PlainBlockSize(modulus), bytes - 1);
      EXPECT_EQ(Encryption::CipherBlockSize(modulus), bytes);
    }
  }
}

// A block filled in place is the number GMP reads from the bytes, with every word above them
// cleared whatever the block held before; its bytes read in place are those bytes again.
TEST(BlockBytes, FillAndUseTheNumberOfTheBytes) {
  for (std::size_t size = 0; size <= Encryption::kBlockBytes; ++size) {
    SCOPED_TRACE(size);
    std::string bytes;
    for (std::size_t i = 0; i < size; ++i) bytes += static_cast<char>(0x80 + 37 * i);
    KeyNumber block;
    block.fill(0xFFFF);
    const bool filled = Encryption::FillBlock(block, size, [&](std::span<char> place) {
      EXPECT_EQ(place.size(), size);
      bytes.copy(place.data(), place.size());
      return true;
    });
    EXPECT_TRUE(filled);
    EXPECT_EQ(block, Oracle::Integer::FromLittleEndian(bytes).Words<Encryption::kKeyWords>());
    std::string back;
    Encryption::UseBlockBytes(block, size,
                              [&](std::span<const char> used) { back.assign(used.begin(), used.end()); });
    EXPECT_EQ(back, bytes);
  }
}

TEST(BlockBytes, AFillThatFailsSaysSo) {
  KeyNumber block{};
  EXPECT_FALSE(Encryption::FillBlock(block, 5, [](std::span<char>) { return false; }));
}

}  // namespace
