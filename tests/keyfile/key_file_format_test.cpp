// The key file format on real files: what the writer puts there byte for byte, that the reader
// takes it back, and which fault the reader reports for what.
#include "keyfile/key_file.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "mpc/key_size.h"
#include "oracle/gmp_format.h"
#include "support/temp_dir.h"

namespace {

using Shell::Opened;
using KeyFile::Exponent;
using KeyFile::KeyNumber;
using KeyFile::ReadResult;

KeyNumber Number(const std::string& decimal) {
  return Oracle::Integer(decimal).Words<MPC::kKeyWords>();
}

class KeyFileTest : public testing::Test {
 protected:
  void TearDown() override {
    if (file_.IsOpen()) Shell::FileClose(file_);
  }

  std::span<const char> Name() const { return {path_.c_str(), path_.size() + 1}; }

  TestSupport::TempDir dir_;
  const std::string path_ = dir_ / "K.KEY";
  Shell::FileRecord file_;
};

struct WriteCase {
  const char* name;
  std::string modulus;
  Exponent which;
  std::string exponent;
  friend void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }
};

class WritesAndReadsBack : public KeyFileTest, public testing::WithParamInterface<WriteCase> {};

TEST_P(WritesAndReadsBack, TheFormatsBytesAndTheSameNumbers) {
  const WriteCase& c = GetParam();
  ASSERT_EQ(Shell::FileOpen(file_, Name(), true), Opened::kCreated);
  EXPECT_TRUE(KeyFile::WriteKeyFile(file_, Number(c.modulus), c.which, Number(c.exponent)));
  ASSERT_TRUE(Shell::FileClose(file_));
  EXPECT_EQ(TestSupport::ReadFile(path_),
            GmpFormat::KeyFileText(Oracle::Integer(c.modulus), static_cast<char>(c.which),
                                   Oracle::Integer(c.exponent)));

  ASSERT_EQ(Shell::FileOpenForReading(file_, Name()), Opened::kExisting);
  KeyNumber modulus{};
  KeyNumber exponent{};
  EXPECT_EQ(KeyFile::ReadKeyFile(file_, modulus, exponent), ReadResult::kRead);
  EXPECT_EQ(modulus, Number(c.modulus));
  EXPECT_EQ(exponent, Number(c.exponent));
}

const std::string k200 = "9" + std::string(198, '1') + "3";

INSTANTIATE_TEST_SUITE_P(
    Keys, WritesAndReadsBack,
    testing::Values(WriteCase{"PublicKey", "3233", Exponent::kEncryption, "17"},
                    WriteCase{"PrivateKey", "3233", Exponent::kDecryption, "2753"},
                    WriteCase{"LongestModulus", k200, Exponent::kDecryption, k200.substr(1)}),
    [](const testing::TestParamInfo<WriteCase>& info) { return info.param.name; });

// The smallest whole file spelled out: two digits per number are 17 bytes.
TEST_F(KeyFileTest, TwoDigitNumbersMakeSeventeenBytes) {
  ASSERT_EQ(Shell::FileOpen(file_, Name(), true), Opened::kCreated);
  EXPECT_TRUE(KeyFile::WriteKeyFile(file_, Number("91"), Exponent::kEncryption, Number("29")));
  ASSERT_TRUE(Shell::FileClose(file_));
  EXPECT_EQ(TestSupport::ReadFile(path_), std::string("n = 91\r\ne = 29\r\n\x1A", 17));
}

// A file the writer cannot write reports it, and keeps what it held.
TEST_F(KeyFileTest, AFailedWriteIsReported) {
  TestSupport::WriteFile(path_, "old");
  ASSERT_EQ(Shell::FileOpenForReading(file_, Name()), Opened::kExisting);
  EXPECT_FALSE(KeyFile::WriteKeyFile(file_, Number("3233"), Exponent::kEncryption, Number("17")));
  Shell::FileClose(file_);
  EXPECT_EQ(TestSupport::ReadFile(path_), "old");
}

struct ReadCase {
  const char* name;
  std::string text;
  ReadResult result;
  friend void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }
};

class ReadsUpToTheFirstFault : public KeyFileTest, public testing::WithParamInterface<ReadCase> {};

// A fixed character that differs is a malformed file; running out of the file where the reader
// still looks for a character is a failed read, except where the end's 0 is compared.
TEST_P(ReadsUpToTheFirstFault, GivesTheFaultsKind) {
  TestSupport::WriteFile(path_, GetParam().text);
  ASSERT_EQ(Shell::FileOpenForReading(file_, Name()), Opened::kExisting);
  KeyNumber modulus{};
  KeyNumber exponent{};
  EXPECT_EQ(KeyFile::ReadKeyFile(file_, modulus, exponent), GetParam().result);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ReadsUpToTheFirstFault,
    testing::Values(ReadCase{"DigitsToTheEnd", "n = 12 e = 5", ReadResult::kRead},
                    ReadCase{"UpperCaseLetter", "N = 12\r\ne = 5\r\n", ReadResult::kMalformed},
                    ReadCase{"EmptyFile", "", ReadResult::kMalformed},
                    ReadCase{"TooManyDigits", "n = " + k200 + "7\r\ne = 5\r\n", ReadResult::kModulusTooLong},
                    ReadCase{"ExponentTooManyDigits", "n = 12\r\ne = " + k200 + "7\r\n",
                             ReadResult::kExponentTooLong},
                    ReadCase{"ExponentOne", "n = 12\r\ne = 1\r\n", ReadResult::kMalformed},
                    ReadCase{"EvenExponent", "n = 12\r\ne = 10\r\n", ReadResult::kMalformed},
                    ReadCase{"TooLong", "n = 12\r\ne = 5\r\n" + std::string(KeyFile::kMaxKeyFileSize, ' '),
                             ReadResult::kTooLarge},
                    ReadCase{"ExponentWithoutDigits", "n = 12\r\nd = \r\n", ReadResult::kMalformed},
                    ReadCase{"EndAfterTheModulus", "n = 12\r\n", ReadResult::kReadFailed},
                    ReadCase{"EndInTheDigits", "n = 12", ReadResult::kReadFailed}),
    [](const testing::TestParamInfo<ReadCase>& info) { return info.param.name; });

// A key file of `size` bytes: blank lines between the numbers, and the file's last bytes either
// the exponent's last digit or the line end after it.
std::string KeyOfSize(std::size_t size, bool endsInALineEnd) {
  const std::string tail = endsInALineEnd ? "e = 17\r\n" : "e = 17";
  return "n = 3233\r\n" + std::string(size - 10 - tail.size(), '\n') + tail;
}

struct BoundCase {
  const char* name;
  std::size_t size;
  bool endsInALineEnd;
  ReadResult result;
  friend void PrintTo(const BoundCase& c, std::ostream* os) { *os << c.name; }
};

class SizeBound : public KeyFileTest, public testing::WithParamInterface<BoundCase> {};

// The bound counts the file's bytes: the read past the end that ends the digits is none of them.
TEST_P(SizeBound, HoldsForTheFilesBytes) {
  const BoundCase& c = GetParam();
  const std::string text = KeyOfSize(c.size, c.endsInALineEnd);
  ASSERT_EQ(text.size(), c.size);
  TestSupport::WriteFile(path_, text);
  ASSERT_EQ(Shell::FileOpenForReading(file_, Name()), Opened::kExisting);
  KeyNumber modulus{};
  KeyNumber exponent{};
  EXPECT_EQ(KeyFile::ReadKeyFile(file_, modulus, exponent), c.result);
  if (c.result == ReadResult::kRead) {
    EXPECT_EQ(modulus, Number("3233"));
    EXPECT_EQ(exponent, Number("17"));
  }
}

constexpr std::size_t kBound = KeyFile::kMaxKeyFileSize;

INSTANTIATE_TEST_SUITE_P(
    Sizes, SizeBound,
    testing::Values(BoundCase{"BelowEndingInADigit", kBound - 1, false, ReadResult::kRead},
                    BoundCase{"BelowEndingInALineEnd", kBound - 1, true, ReadResult::kRead},
                    BoundCase{"AtEndingInADigit", kBound, false, ReadResult::kRead},
                    BoundCase{"AtEndingInALineEnd", kBound, true, ReadResult::kRead},
                    BoundCase{"OverEndingInADigit", kBound + 1, false, ReadResult::kTooLarge},
                    BoundCase{"OverEndingInALineEnd", kBound + 1, true, ReadResult::kTooLarge}),
    [](const testing::TestParamInfo<BoundCase>& info) { return info.param.name; });

}  // namespace
