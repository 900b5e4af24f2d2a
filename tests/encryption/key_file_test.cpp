// The key file reader on real files: what it accepts and the numbers it reads, and how it refuses
// the rest.
#include "encryption/key_file.h"

#include "keyfile/key_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "oracle/gmp_format.h"
#include "support/temp_dir.h"

namespace {

using Encryption::KeyNumber;

// Expected values are parsed by the oracle instead of the reader under test, then laid out as the
// fixed kKeyWords words of a KeyNumber, so a test can compare whole numbers with ==.
KeyNumber FromDecimal(const std::string& decimal) {
  return Oracle::Integer(decimal.c_str()).Words<MPC::kKeyWords>();
}

// Holds one key file on disk, opened through the Shell layer, together with the two numbers read
// from it. The constructor only records how the open went, so a test checks opened() before it
// relies on file().
class KeyText {
 public:
  explicit KeyText(const std::string& text) {
    TestSupport::WriteFile(dir_ / "T.KEY", text);
    // The span passed on points into this string, so it needs a name that outlives the call. Its
    // length is size() + 1 to take in the closing zero that c_str() guarantees.
    const std::string name = dir_ / "T.KEY";
    opened_ = Shell::FileOpen(file_, std::span<const char>(name.c_str(), name.size() + 1), false);
  }
  ~KeyText() { Shell::FileClose(file_); }

  // The stop writes to the screen; a death test sees only standard error.
  void Read() {
    // This changes the descriptor for the whole process, so Read() belongs inside a death test,
    // where only the child is affected.
    dup2(STDERR_FILENO, STDOUT_FILENO);
    Encryption::ReadKeyFile(file_, modulus, exponent);
  }

  Shell::FileRecord& file() { return file_; }
  Shell::Opened opened() const { return opened_; }

  KeyNumber modulus{};
  KeyNumber exponent{};

 private:
  // Declared before file_ and so destroyed after it. The destructor body closes the file before
  // either member goes, which means the folder is still there at the close.
  TestSupport::TempDir dir_;
  Shell::FileRecord file_;
  Shell::Opened opened_ = Shell::Opened::kFailed;
};

// 200 digits, the longest number accepted. It is odd, so it serves as an exponent as well as a
// modulus.
const std::string k200 = "1" + std::string(199, '7');
// One digit over the limit and still odd, so length is the only reason to refuse it. It is built
// from k200, which must stay defined above it.
const std::string k201 = k200 + "3";

struct Accepted {
  // Becomes the test's name, so it has to be unique in the suite and hold only letters, digits and
  // underscores.
  const char* label;
  std::string text;
  std::string modulus;
  std::string exponent;
};

class ReadKeyFileAccepts : public testing::TestWithParam<Accepted> {};

TEST_P(ReadKeyFileAccepts, ReadsBothNumbers) {
  const Accepted& c = GetParam();
  KeyText key(c.text);
  // Stops here if the open failed; the reader is then not run on a file that is not open.
  ASSERT_EQ(key.opened(), Shell::Opened::kExisting);
  // Called directly, not through Read(), because this runs in the test process itself and standard
  // output must stay as it is. A refusal here would end the whole test program.
  Encryption::ReadKeyFile(key.file(), key.modulus, key.exponent);
  EXPECT_EQ(key.modulus, FromDecimal(c.modulus));
  EXPECT_EQ(key.exponent, FromDecimal(c.exponent));
}

// A number ends at its first non-digit: "123e = 45" gives 123, and "17xyz = 5" gives 17. In the
// longest case the first line takes 10 bytes and "e = 17\r\nxy" another 10, so kMaxKeyFileSize -
// 20 line feeds bring the file to exactly the bound.
INSTANTIATE_TEST_SUITE_P(
    Texts, ReadKeyFileAccepts,
    testing::Values(
        Accepted{"AsKeyGenerationWritesKey", "n = 3233\r\ne = 17\r\n\x1A", "3233", "17"},
        Accepted{"AsKeyGenerationWritesKdy", "n = 3233\r\nd = 2753\r\n\x1A", "3233", "2753"},
        Accepted{"NoLineEndAfterExponent", "n = 3233\r\ne = 17", "3233", "17"},
        Accepted{"OneLineNoSeparator", "n = 123e = 45", "123", "45"},
        Accepted{"BlankLinesTabsAndSpaces", "n = 3233\r\n\r\n \t\r\n\r\ne = 17\r\n", "3233", "17"},
        Accepted{"AnythingAfterTheExponent", "n = 3233\r\ne = 17xyz = 5", "3233", "17"},
        Accepted{"TwoHundredDigits", "n = " + k200 + "\r\ne = " + k200 + "\r\n", k200, k200},
        Accepted{"LeadingZeros", "n = 007\r\ne = 0003\r\n", "7", "3"},
        Accepted{"ModulusWithoutDigits", "n = \r\ne = 5\r\n", "0", "5"},
        Accepted{"ExponentThree", "n = 3233\r\ne = 3\r\n", "3233", "3"},
        // Blank lines up to the size bound, and anything after the exponent within it.
        Accepted{"AsLongAsAKeyFileMayBe",
                 "n = 3233\r\n" + std::string(KeyFile::kMaxKeyFileSize - 20, '\n') + "e = 17\r\nxy",
                 "3233", "17"}),
    [](const testing::TestParamInfo<Accepted>& info) { return info.param.label; });

struct Refused {
  const char* label;
  std::string text;
  const char* screen;  // what the stop leaves on the screen, as a pattern
};

class ReadKeyFileRefuses : public testing::TestWithParam<Refused> {};

// Anchored at both ends, so extra output before or after the message fails the test too. The .*
// stands for the temporary folder, which differs from run to run.
const char* const kMalformed =
    "^Error reading key file\\.\r\n"
    "quorvanel: .*/T\\.KEY: not a key file, or its exponent is missing, even or 1\n"
    "\r\n===>  warning\r\n$";
const char* const kModulusTooLong =
    "^Error reading key file\\.\r\n"
    "quorvanel: .*/T\\.KEY: its modulus has more than 200 digits\n"
    "\r\n===>  warning\r\n$";
const char* const kExponentTooLong =
    "^Error reading key file\\.\r\n"
    "quorvanel: .*/T\\.KEY: its exponent has more than 200 digits\n"
    "\r\n===>  warning\r\n$";
const char* const kTooLarge =
    "^Error reading key file\\.\r\n"
    "quorvanel: .*/T\\.KEY: more than 4096 bytes, too large for a key file\n"
    "\r\n===>  warning\r\n$";
// For a file that ends after the modulus digits or in the blank lines behind them. One cut inside
// "n = " or "e = " gets kMalformed instead.
const char* const kPastTheEnd =
    "^file error: aborting\r\nquorvanel: .*/T\\.KEY: ends before its exponent\n\r\n===>  warning\r\n$";

TEST_P(ReadKeyFileRefuses, StopsWithItsMessage) {
  const Refused& c = GetParam();
  // The block runs in a child process, including the writing and opening of the file. The test
  // passes only if the child exits with status 1; a Read() that returns is a failure.
  EXPECT_EXIT(
      {
        KeyText key(c.text);
        key.Read();
      },
      testing::ExitedWithCode(1), c.screen);
}

// Each text departs from an accepted one in a single point where it can. The large even exponent
// keeps 199 digits of k200 and ends in 8, so its length is fine and only its parity is refused. In
// the last case the two lines take 18 bytes, and kMaxKeyFileSize - 17 more make one over the
// bound.
INSTANTIATE_TEST_SUITE_P(
    Texts, ReadKeyFileRefuses,
    testing::Values(Refused{"EmptyFile", "", kMalformed},
                    Refused{"UpperCaseN", "N = 3233\r\ne = 17\r\n", kMalformed},
                    Refused{"UpperCaseE", "n = 3233\r\nE = 17\r\n", kMalformed},
                    Refused{"UpperCaseD", "n = 3233\r\nD = 17\r\n", kMalformed},
                    Refused{"OtherLetter", "n = 3233\r\nx = 17\r\n", kMalformed},
                    Refused{"DoubledSpaceInModulusLine", "n  = 3233\r\ne = 17\r\n", kMalformed},
                    Refused{"DoubledSpaceInExponentLine", "n = 3233\r\ne  = 17\r\n", kMalformed},
                    Refused{"LeadingBlank", " n = 3233\r\ne = 17\r\n", kMalformed},
                    Refused{"ModulusOf201Digits", "n = " + k201 + "\r\ne = 17\r\n", kModulusTooLong},
                    Refused{"ExponentOf201Digits", "n = 3233\r\ne = " + k201 + "\r\n", kExponentTooLong},
                    Refused{"EndsInTheFirstFour", "n =", kMalformed},
                    Refused{"EndsInTheExponentsThree", "n = 3233\r\ne =", kMalformed},
                    Refused{"EndsAfterTheModulusDigits", "n = 3233", kPastTheEnd},
                    Refused{"EndsInTheSeparators", "n = 3233\r\n\r\n", kPastTheEnd},
                    // Keys that cannot encrypt: every block would become 1, or stay as it is.
                    Refused{"ExponentWithoutDigits", "n = 3233\r\ne = \r\n", kMalformed},
                    Refused{"ExponentWithoutDigitsAtTheEnd", "n = 3233\r\nd = ", kMalformed},
                    Refused{"ExponentZero", "n = 3233\r\ne = 0\r\n", kMalformed},
                    Refused{"ExponentZeros", "n = 3233\r\nd = 000\r\n", kMalformed},
                    Refused{"ExponentOne", "n = 3233\r\ne = 1\r\n", kMalformed},
                    Refused{"ExponentOneWithLeadingZeros", "n = 3233\r\nd = 001", kMalformed},
                    // An even exponent has no inverse: nothing could decrypt the output.
                    Refused{"ExponentTwo", "n = 3233\r\ne = 2\r\n", kMalformed},
                    Refused{"ExponentTwoWithLeadingZeros", "n = 3233\r\nd = 002", kMalformed},
                    Refused{"ExponentFour", "n = 3233\r\ne = 4\r\n", kMalformed},
                    Refused{"LargeEvenExponent", "n = 3233\r\ne = " + k200.substr(0, 199) + "8\r\n", kMalformed},
                    // One byte over the bound, however well formed its start.
                    Refused{"LongerThanAKeyFileMayBe",
                            "n = 3233\r\ne = 17\r\n" + std::string(KeyFile::kMaxKeyFileSize - 17, 'x'),
                            kTooLarge}),
    [](const testing::TestParamInfo<Refused>& info) { return info.param.label; });

}  // namespace
