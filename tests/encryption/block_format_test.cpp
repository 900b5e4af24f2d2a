// Block sizes against the byte length GMP gives for the same modulus, at both ends of every length.
#include "encryption/block_format.h"

#include <gtest/gtest.h>

#include <string>

#include "oracle/gmp_format.h"

namespace {

using Encryption::KeyNumber;

TEST(BlockSizes, FollowTheModulusByteLength) {
  for (unsigned bytes = 1; bytes <= 2 * Encryption::kKeyWords; ++bytes) {
    GmpFormat::Integer lowest;
    GmpFormat::Integer highest;
    mpz_ui_pow_ui(lowest.get(), 256, bytes - 1);
    mpz_ui_pow_ui(highest.get(), 256, bytes);
    mpz_sub_ui(highest.get(), highest.get(), 1);
    for (const GmpFormat::Integer* n : {&lowest, &highest}) {
      SCOPED_TRACE(n->Decimal());
      ASSERT_EQ(n->Bytes(), bytes);
      const KeyNumber modulus = n->Words<Encryption::kKeyWords>();
      EXPECT_EQ(Encryption::PlainBlockSize(modulus), bytes - 1);
      EXPECT_EQ(Encryption::CipherBlockSize(modulus), bytes);
    }
  }
}

}  // namespace
