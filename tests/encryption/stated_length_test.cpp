// The length stored in front of the data is the input's size when it was taken; an input that then
// holds more or fewer bytes (it changed while being encrypted, or its size never said what it held,
// as with /proc files) must stop the encryption instead of giving a file that decrypts wrongly.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "encryption/block_format.h"
#include "encryption/block_loop.h"
#include "encryption/key.h"
#include "encryption/plain_stream.h"
#include "session.h"

namespace {

Encryption::FileName Name(const std::string& text) {
  Encryption::FileName name{};
  std::copy(text.begin(), text.end(), name.begin());
  return name;
}

// Encrypts the file under a 20-digit key with the given stated length, as menu E does once its
// questions are answered; exits 0 when the loop finishes.
void EncryptStating(const TestSupport::TempDir& dir, std::uint32_t statedLength) {
  const GmpFormat::Key& key = Session::KeyOf(20);
  const Encryption::Key ours = Encryption::KeyOf(key.n.Words<Encryption::kKeyWords>(),
                                                  key.e.Words<Encryption::kKeyWords>());
  const Encryption::FileName inputName = Name(dir / "IN.TXT");
  Shell::FileRecord inputFile{};
  Shell::FileRecord outputFile{};
  Shell::FileOpen(inputFile, inputName, false);
  Shell::FileOpen(outputFile, Name(dir / "OUT.ENC"), true);
  Encryption::WriteHeader(outputFile, Name("K.KEY"));
  Encryption::PlainSource source(inputName, statedLength, inputFile);
  Encryption::EncryptBlocks(ours, source, outputFile, Encryption::kCallingThread);
  std::_Exit(0);
}

class StatedLength : public testing::TestWithParam<int> {};

TEST_P(StatedLength, MustBeWhatTheInputHolds) {
  TestSupport::TempDir dir;
  const std::string data = Session::AwkwardBytes(3000, 1);
  TestSupport::WriteFile(dir / "IN.TXT", data);
  const auto stated = static_cast<std::uint32_t>(static_cast<int>(data.size()) + GetParam());
  if (GetParam() == 0) {
    EXPECT_EXIT(EncryptStating(dir, stated), testing::ExitedWithCode(0), "");
  } else {
    EXPECT_EXIT(EncryptStating(dir, stated), testing::ExitedWithCode(1), "===>  warning");
  }
}

INSTANTIATE_TEST_SUITE_P(Differences, StatedLength, testing::Values(-1, 0, 1, -3000),
                         [](const testing::TestParamInfo<int>& info) {
                           return info.param < 0 ? "Minus" + std::to_string(-info.param)
                                                 : "Plus" + std::to_string(info.param);
                         });

}  // namespace
