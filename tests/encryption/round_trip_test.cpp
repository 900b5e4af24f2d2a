// Files encrypted and decrypted by the program come back byte for byte, under the stored name; the
// encrypted file in between decodes in the GMP decoder.
#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "session.h"

namespace {

using Session::KeyOf;

enum class Size { kEmpty, kOne, kBlockMinusOne, kBlock, kBlockPlusOne, kDataEndsBlock, kLarge };

const char* const kSizeNames[] = {
    "Empty", "OneByte", "BlockMinusOne", "Block", "BlockPlusOne", "DataEndsAtBlockEnd", "Large"};

const std::string kName = "DATA.BIN";

std::size_t FileSize(Size size, std::size_t plain) {
  switch (size) {
    case Size::kEmpty:
      return 0;
    case Size::kOne:
      return 1;
    case Size::kBlockMinusOne:
      return plain - 1;
    case Size::kBlock:
      return plain;
    case Size::kBlockPlusOne:
      return plain + 1;
    // The stream's head (name, 0, length) and the data fill whole blocks; the closing 0 starts a
    // block of its own.
    case Size::kDataEndsBlock: {
      const std::size_t head = kName.size() + 5;
      return plain + (plain - head % plain) % plain;
    }
    case Size::kLarge:
      return 300 * 1024 + 7;
  }
  return 0;
}

class RoundTrip : public testing::TestWithParam<std::tuple<int, Size>> {};

TEST_P(RoundTrip, DecryptsToTheOriginalUnderTheStoredName) {
  const auto [digits, size] = GetParam();
  const GmpFormat::Key& key = KeyOf(digits);
  const std::string data = Session::AwkwardBytes(FileSize(size, key.PlainBlockSize()), digits);

  TestSupport::TempDir dir;
  Session::WriteKeyFiles(dir, key);
  TestSupport::WriteFile(dir / kName, data);
  const auto encrypted = Session::Run(dir, Session::EncryptAnswers("k.key", "data.bin", "out.enc"));
  ASSERT_EQ(encrypted.exitStatus, 0) << encrypted.screen;
  const std::string file = TestSupport::ReadFile(dir / "OUT.ENC");

  const GmpFormat::Decoded decoded = GmpFormat::Decode(key, file);
  EXPECT_EQ(decoded.keyName, "K.KEY");
  EXPECT_TRUE(decoded.wholeBlocks);
  EXPECT_TRUE(decoded.valuesBelowModulus);
  EXPECT_EQ(decoded.blocks, GmpFormat::BlockCount(key, kName.size() + 6 + data.size()));
  EXPECT_EQ(decoded.name, kName);
  EXPECT_EQ(decoded.length, data.size());
  EXPECT_TRUE(decoded.data == data);
  EXPECT_TRUE(decoded.closingZero);

  // Decrypted elsewhere, so that the stored name is free and can be taken as proposed.
  TestSupport::TempDir other;
  TestSupport::WriteFile(other / "OUT.ENC", file);
  Session::WriteKeyFiles(other, key);
  const auto decrypted = Session::Run(other, Session::DecryptAnswers("OUT.ENC"));
  ASSERT_EQ(decrypted.exitStatus, 0) << decrypted.screen;
  EXPECT_NE(decrypted.screen.find("Use K.KDY for decryption key? Y\r\n"), std::string::npos);
  EXPECT_NE(decrypted.screen.find("Use DATA.BIN for decrypted file? Y\r\n"), std::string::npos);
  EXPECT_NE(decrypted.screen.find("Decrypt done\r\n"), std::string::npos);
  EXPECT_TRUE(TestSupport::ReadFile(other / kName) == data);
}

INSTANTIATE_TEST_SUITE_P(
    KeysAndSizes, RoundTrip,
    testing::Combine(testing::Values(7, 8, 10, 20, 100, 200),
                     testing::Values(Size::kEmpty, Size::kOne, Size::kBlockMinusOne, Size::kBlock,
                                     Size::kBlockPlusOne, Size::kDataEndsBlock, Size::kLarge)),
    [](const testing::TestParamInfo<RoundTrip::ParamType>& info) {
      return "Digits" + std::to_string(std::get<0>(info.param)) + "_" +
             kSizeNames[static_cast<int>(std::get<1>(info.param))];
    });

// Key files as menu G writes them, used in the same run.
TEST(RoundTripWithGeneratedKeys, EncryptsAndDecryptsInOneRun) {
  TestSupport::TempDir dir;
  const std::string data = Session::AwkwardBytes(5000, 11);
  TestSupport::WriteFile(dir / "A.TXT", data);
  const auto run = Session::Run(dir,
                                "G\n30\nk\nE\nK.KEY\nA.TXT\nA.ENC\n"
                                "D\nA.ENC\nY\nN\nB.TXT\nQ\n");
  ASSERT_EQ(run.exitStatus, 0) << run.screen;
  EXPECT_NE(run.screen.find("Use K.KDY for decryption key? Y\r\n"), std::string::npos);
  EXPECT_TRUE(TestSupport::ReadFile(dir / "B.TXT") == data);
}

}  // namespace
