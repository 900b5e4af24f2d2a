// The encrypted file format byte for byte, against the GMP encoder and decoder: files the program
// writes are the encoder's, and files the encoder writes decrypt in the program.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>

#include "random/random_numbers.h"
#include "session.h"

namespace {

using Session::KeyOf;

// The answers are typed in lower case and the header must hold capitals, so the comparison is
// case-sensitive on purpose. The 41 bytes are 31 of fixed text, 9 for MYKEY.KEY and the closing
// \x1A; a key name of another length moves everything after it.
TEST(Format, HeaderNamesTheKeyFileAsTyped) {
  TestSupport::TempDir dir;
  Session::WriteKeyFiles(dir, KeyOf(20), "MYKEY");
  TestSupport::WriteFile(dir / "NOTES.TXT", "some notes\r\n");
  const auto run = Session::Run(dir, Session::EncryptAnswers("mykey.key", "notes.txt", "n.enc"));
  ASSERT_EQ(run.exitStatus, 0) << run.screen;
  const std::string file = TestSupport::ReadFile(dir / "N.ENC");
  EXPECT_EQ(file.substr(0, 41), std::string("Quorvanel File Version 0.0,key-MYKEY.KEY\x1A"));
}

TEST(Format, HundredBytesUnderASevenDigitKeyMakeFiftySixBlocks) {
  const GmpFormat::Key& key = KeyOf(7);
  // The sizes below hold only while this key gives 3-byte cipher blocks, so another width stops
  // the test here instead of failing each later number.
  ASSERT_EQ(key.CipherBlockSize(), 3u);
  TestSupport::TempDir dir;
  Session::WriteKeyFiles(dir, key);
  const std::string data = Session::AwkwardBytes(100, 1);
  TestSupport::WriteFile(dir / "A.TXT", data);
  const auto run = Session::Run(dir, Session::EncryptAnswers("K.KEY", "A.TXT", "A.ENC"));
  ASSERT_EQ(run.exitStatus, 0) << run.screen;
  // The screen shows one plus sign per block, and the text on both sides of the run makes 55 or 57
  // signs fail as well.
  EXPECT_NE(run.screen.find("Please wait..." + std::string(56, '+') + "\r\nEncrypt done\r\n"),
            std::string::npos)
      << run.screen;
  const std::string file = TestSupport::ReadFile(dir / "A.ENC");
  // The header takes 32 bytes besides the key name, K.KEY takes 5, and 56 blocks of 3 bytes take
  // 168.
  EXPECT_EQ(file.size(), 32u + 5u + 168u);
  const GmpFormat::Decoded decoded = GmpFormat::Decode(key, file);
  // At two plain bytes a block, 56 blocks hold 112 bytes: 5 of name, 100 of data, 6 of framing
  // with the closing zero among them, and 1 filler byte to complete the last block.
  EXPECT_EQ(decoded.blocks, 56u);
  EXPECT_EQ(decoded.name, "A.TXT");
  // Comparing inside EXPECT_TRUE keeps raw binary data out of the failure message, which EXPECT_EQ
  // would print in full.
  EXPECT_TRUE(decoded.data == data);
  EXPECT_TRUE(decoded.closingZero);
  EXPECT_EQ(decoded.filler.size(), 1u);
}

struct ProgramFileCase {
  // Becomes the last part of the test's name, so it must be unique within the suite and hold only
  // letters and digits.
  const char* label;
  int digits;
  // Serves as the path on disk, the typed answer and the name in the expected stream. Capitals
  // keep all three spellings the same.
  const char* inputName;
  std::size_t size;
};

class ProgramFile : public testing::TestWithParam<ProgramFileCase> {};

// The filler is the generator's sequence from the program's start-up seed, drawn in stream order;
// with it the encoder must produce the program's file exactly.
TEST_P(ProgramFile, IsTheEncodersFileWithTheGeneratorsFiller) {
  const ProgramFileCase& c = GetParam();
  const GmpFormat::Key& key = KeyOf(c.digits);
  TestSupport::TempDir dir;
  Session::WriteKeyFiles(dir, key);
  // Made for every case, though only SUB/B.DAT is written into it.
  std::filesystem::create_directory(dir / "SUB");
  const std::string data = Session::AwkwardBytes(c.size, c.digits);
  TestSupport::WriteFile(dir / c.inputName, data);
  const auto run = Session::Run(dir, Session::EncryptAnswers("K.KEY", c.inputName, "OUT.ENC"));
  ASSERT_EQ(run.exitStatus, 0) << run.screen;

  // The generator's state is shared by the whole process, so each case seeds it again. Nothing may
  // draw a number between this line and the encoding, or the filler would no longer match the
  // program's.
  RandomNumbers::SetSeed(static_cast<std::int16_t>(Session::kSeed));
  const std::string expected =
      GmpFormat::Encode(key, "K.KEY", GmpFormat::StreamHead(c.inputName, data),
                        [] { return static_cast<std::uint8_t>(RandomNumbers::Random(256)); });
  EXPECT_TRUE(TestSupport::ReadFile(dir / "OUT.ENC") == expected);
}

// The first two cases sit on either side of a block boundary. With 5 bytes of name and 6 of
// framing, 3 data bytes make 14, exactly seven two-byte blocks; 4 data bytes make 15, so one
// filler byte completes the eighth.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProgramFile,
    testing::Values(ProgramFileCase{"ThreeBytesSevenBlocksNoFiller", 7, "A.TXT", 3},
                    ProgramFileCase{"FourBytesEightBlocksOneFiller", 7, "A.TXT", 4},
                    ProgramFileCase{"OddBlockSize", 10, "A.TXT", 1000},
                    ProgramFileCase{"NameWithDirectory", 20, "SUB/B.DAT", 77},
                    ProgramFileCase{"HundredDigits", 100, "C", 5000},
                    ProgramFileCase{"TwoHundredDigits", 200, "D.BIN", 2000}),
    [](const testing::TestParamInfo<ProgramFileCase>& info) { return info.param.label; });

struct EncoderFileCase {
  const char* label;
  int digits;
  std::string keyName;   // as stored in the header; the key file is the proposed name
  std::string proposal;  // the name decryption proposes for it
  std::string storedName;
  std::size_t size;
};

class EncoderFile : public testing::TestWithParam<EncoderFileCase> {};

TEST_P(EncoderFile, DecryptsInTheProgram) {
  const EncoderFileCase& c = GetParam();
  const GmpFormat::Key& key = KeyOf(c.digits);
  // Filler may be any bytes, since decryption has to drop it. Seeding from the size makes a
  // failing case repeat with the same file.
  std::mt19937 random(static_cast<unsigned>(c.size));
  const std::string data = Session::AwkwardBytes(c.size, 99);
  const std::string file =
      GmpFormat::Encode(key, c.keyName, GmpFormat::StreamHead(c.storedName, data),
                        [&] { return static_cast<std::uint8_t>(random()); });
  TestSupport::TempDir dir;
  // Only the cases with 64-character names use these two folders, but they are made every time so
  // that the steps stay the same for all cases.
  std::filesystem::create_directory(dir / "KEYS");
  std::filesystem::create_directory(dir / "OUT");
  TestSupport::WriteFile(dir / "IN.ENC", file);
  // The key is saved under the proposed name alone, so decryption can succeed only if the program
  // opens the name it proposes. The content is the d form even when that name is K.KEY.
  TestSupport::WriteFile(dir / c.proposal, GmpFormat::KeyFileText(key.n, 'd', key.d));

  const auto run = Session::Run(dir, Session::DecryptAnswers("IN.ENC"));
  ASSERT_EQ(run.exitStatus, 0) << run.screen;
  EXPECT_NE(run.screen.find("Use " + c.proposal + " for decryption key? "), std::string::npos);
  EXPECT_NE(run.screen.find("Use " + c.storedName + " for decrypted file? "), std::string::npos);
  EXPECT_TRUE(TestSupport::ReadFile(dir / c.storedName) == data);
}

// Five characters of folder, 55 letters and 4 of extension make 64, and the proposal differs in
// its extension only. The stored name below reaches 64 as 4 plus 60.
const std::string k64 = "KEYS/" + std::string(55, 'L') + ".KEY";
const std::string k64Proposal = "KEYS/" + std::string(55, 'L') + ".KDY";
const std::string kStored64 = "OUT/" + std::string(60, 'S');

// The 15 characters of LONGER.NAME.TXT need at least eight two-byte blocks, so the name has to be
// put together across block boundaries. EmptyData covers a stream whose name is followed by no
// data at all.
INSTANTIATE_TEST_SUITE_P(
    Cases, EncoderFile,
    testing::Values(EncoderFileCase{"NameAcrossManyBlocks", 7, "K.KEY", "K.KDY", "LONGER.NAME.TXT",
                                    501},
                    EncoderFileCase{"EmptyData", 8, "K.KEY", "K.KDY", "E", 0},
                    EncoderFileCase{"KdyInHeaderProposesKey", 10, "K.KDY", "K.KEY", "F.TXT", 64},
                    EncoderFileCase{"KeyNameOf64", 20, k64, k64Proposal, "G.TXT", 3000},
                    EncoderFileCase{"StoredNameOf64", 100, "K.KEY", "K.KDY", kStored64, 4100},
                    EncoderFileCase{"TwoHundredDigits", 200, "K.KEY", "K.KDY", "H.BIN", 1661}),
    [](const testing::TestParamInfo<EncoderFileCase>& info) { return info.param.label; });

}  // namespace
