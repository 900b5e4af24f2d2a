#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "oracle/gmp_format.h"
#include "oracle/key_model.h"
#include "random/random_numbers.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

using Oracle::Integer;
using TestSupport::FileExists;
using TestSupport::ReadFile;
using TestSupport::RunProgram;
using TestSupport::TempDir;

const std::string kMenu = "Q)uit, G)enkey, E)ncrypt, or D)ecrypt? ";
const std::string kDigitsPrompt = "How many digits for keys? (7 to 200) ";
const std::string kNamePrompt = "Do not enter file extension here.\r\nWhat is the name for this key? ";

// What menu G wrote: from the digit count prompt to the menu prompt that follows it.
std::string DialogueOf(const std::string& screen) {
  const std::string start = kMenu + "G\r\n";
  const std::size_t from = screen.find(start);
  // The returned text cannot match an expected dialogue, so the failing comparison prints the
  // whole screen.
  if (from == std::string::npos) return "no G at the menu in: " + screen;
  const std::size_t begin = from + start.size();
  // The menu follows an empty line, and the match starts at that line's CR LF, so the CR LF after
  // the last answer stays in the result. With no later menu the rest of the screen is returned.
  const std::size_t end = screen.find("\r\n" + kMenu, begin);
  return screen.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

// The model's keys for a start-up seed: menu G is the first thing that draws.
KeyModel::Generated Model(unsigned seed, unsigned digits) {
  // Seeds above 32767 wrap to negative numbers in 16 bits: 40000 becomes -25536 and 65535 becomes
  // -1.
  RandomNumbers::SetSeed(static_cast<std::int16_t>(seed));
  return KeyModel::GenerateKeys(digits);
}

unsigned Mode(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return 0;
  // The mask drops the file type and keeps the permission and set-id bits. A file that cannot be
  // examined gives 0, which differs from the 0600 expected of K.KDY.
  return info.st_mode & 07777;
}

unsigned UsualMode() {
  // umask can be read only by setting it, so it is cleared for a moment and put back. A mask of
  // 022 gives 0644.
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// The keys are a working RSA pair: (m^e)^d = m mod n, for a few messages below n.
void ExpectWorkingKeys(const KeyModel::Generated& g) {
  EXPECT_GT(mpz_probab_prime_p(g.p.get(), 30), 0) << g.p.Decimal();
  EXPECT_GT(mpz_probab_prime_p(g.q.get(), 30), 0) << g.q.Decimal();
  Oracle::Integer product;
  // d and e must be inverses modulo phi: their product leaves the remainder 1.
  mpz_mul(product.get(), g.keys.d.get(), g.keys.e.get());
  mpz_mod(product.get(), product.get(), g.keys.phi.get());
  EXPECT_EQ(mpz_cmp_ui(product.get(), 1), 0);
  for (const unsigned long message : {2UL, 65537UL, 1234567UL}) {
    Oracle::Integer m(message);
    // Decryption gives a remainder below n, so a message of n or more would not come back as
    // itself. With n = 1290041 all three messages stay unchanged.
    mpz_mod(m.get(), m.get(), g.keys.n.get());
    Oracle::Integer c;
    mpz_powm(c.get(), m.get(), g.keys.e.get(), g.keys.n.get());
    mpz_powm(c.get(), c.get(), g.keys.d.get(), g.keys.n.get());
    EXPECT_EQ(c, m) << "message " << message;
  }
}

TEST(GenerateKeys, SeedOneSevenDigitsGivesThePublishedKeys) {
  TempDir dir;
  const auto run = RunProgram(TestSupport::SeededProgramPath(), {}, "G\n7\nK\nQ\n",
                              TestSupport::Seeded(1, dir.path()));
  ASSERT_EQ(run.exitStatus, 0) << run.screen;
  const KeyModel::Generated model = Model(1, 7);
  // These five attempts correspond to the five plus signs in the expected screen below, where n is
  // 227 * 5683 = 1290041.
  ASSERT_EQ(model.keys.attempts, 5u);
  const std::string d = model.keys.d.Decimal();
  const std::string e = model.keys.e.Decimal();
  EXPECT_EQ(DialogueOf(run.screen), kDigitsPrompt + "7\r\n" +
                                        "-**********\r\n"
                                        "p = 227\r\n"
                                        "*------**********\r\n"
                                        "q = 5683\r\n"
                                        "n = 1290041\r\n"
                                        "+++++\r\n"
                                        "d = " + d + "\r\n" +
                                        "e = " + e + "\r\n" + kNamePrompt + "K\r\n");
  EXPECT_EQ(ReadFile(dir / "K.KEY"), "n = 1290041\r\ne = " + e + "\r\n\x1a");
  EXPECT_EQ(ReadFile(dir / "K.KDY"), "n = 1290041\r\nd = " + d + "\r\n\x1a");
  ExpectWorkingKeys(model);
  // The file with d is for its owner alone, even where the umask would allow more; the file with e
  // gets the mode of an ordinary new file.
  EXPECT_EQ(Mode(dir / "K.KDY"), 0600u);
  EXPECT_EQ(Mode(dir / "K.KEY"), UsualMode());
}

struct KeyCase {
  const char* name;
  unsigned seed;
  unsigned digits;
};

class GenerateKeysRun : public testing::TestWithParam<KeyCase> {};

// The whole screen and both files byte for byte as the model has them.
TEST_P(GenerateKeysRun, MatchesTheModel) {
  const KeyCase& row = GetParam();
  TempDir dir;
  const std::string digits = std::to_string(row.digits);
  const auto run = RunProgram(TestSupport::SeededProgramPath(), {}, "G\n" + digits + "\nKEYS\nQ\n",
                              TestSupport::Seeded(row.seed, dir.path()));
  ASSERT_EQ(run.exitStatus, 0) << run.screen;
  const KeyModel::Generated model = Model(row.seed, row.digits);
  EXPECT_EQ(DialogueOf(run.screen), kDigitsPrompt + digits + "\r\n" + model.screen + kNamePrompt + "KEYS\r\n");
  EXPECT_EQ(ReadFile(dir / "KEYS.KEY"), GmpFormat::KeyFileText(model.keys.n, 'e', model.keys.e));
  EXPECT_EQ(ReadFile(dir / "KEYS.KDY"), GmpFormat::KeyFileText(model.keys.n, 'd', model.keys.d));
  // A product of factors with a and b digits has a + b digits or one fewer: 227 * 5683 has 7, but
  // 101 * 1009 = 101909 has 6.
  const std::size_t nDigits = model.keys.n.Decimal().size();
  EXPECT_TRUE(nDigits == row.digits || nDigits + 1 == row.digits) << nDigits;
  ExpectWorkingKeys(model);
}

// The sizes take in odd and even digit counts and reach 200, the largest the prompt allows.
INSTANTIATE_TEST_SUITE_P(
    GenerateKeys, GenerateKeysRun,
    testing::Values(KeyCase{"Seed2Digits8", 2, 8}, KeyCase{"Seed65535Digits9", 65535, 9},
                    KeyCase{"Seed12345Digits20", 12345, 20}, KeyCase{"Seed40000Digits55", 40000, 55},
                    KeyCase{"Seed777Digits100", 777, 100}, KeyCase{"Seed31337Digits199", 31337, 199},
                    KeyCase{"Seed4242Digits200", 4242, 200}),
    [](const testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.name); });

// Escape before any digit reads as 0; each refusal asks again, and nothing is drawn meanwhile.
// At a terminal the question comes again; a script stops there (the refusal tests of the program).
TEST(GenerateKeys, RefusesDigitCountsOutOfRange) {
  TempDir dir;
  const auto run = TestSupport::RunTyped(TestSupport::SeededProgramPath(), {}, "G\n6\n201\n\x1b" "7\nK\nQ\n",
                              TestSupport::Seeded(1, dir.path()));
  ASSERT_EQ(run.exitStatus, 0) << run.screen;
  const std::string refused = "\r\nNumber out of range.\r\n";
  EXPECT_EQ(DialogueOf(run.screen), kDigitsPrompt + "6" + refused + kDigitsPrompt + "201" + refused +
                                        kDigitsPrompt + refused + kDigitsPrompt + "7\r\n" +
                                        Model(1, 7).screen + kNamePrompt + "K\r\n");
  EXPECT_TRUE(FileExists(dir / "K.KEY"));
}

// An existing file is never touched; a file made in a failed attempt stays empty and counts as
// existing next time; a name that cannot be created is reported for both files. Typed at a
// terminal, where a refused name is asked for again.
TEST(GenerateKeys, AsksAgainUntilBothKeyFilesAreNew) {
  TempDir dir;
  TestSupport::WriteFile(dir / "TEST.KEY", "an old key\r\n");
  const auto run = TestSupport::RunTyped(TestSupport::SeededProgramPath(), {},
                              "G\n7\nTEST\ntest\nNODIR/X\nOTHER\nQ\n", TestSupport::Seeded(1, dir.path()));
  ASSERT_EQ(run.exitStatus, 0) << run.screen;
  const KeyModel::Generated model = Model(1, 7);
  EXPECT_EQ(DialogueOf(run.screen),
            kDigitsPrompt + "7\r\n" + model.screen +
                kNamePrompt + "TEST\r\nError: TEST.KEY exists.\r\n" +
                kNamePrompt + "TEST\r\nError: TEST.KEY exists.\r\nError: TEST.KDY exists.\r\n" +
                kNamePrompt + "NODIR/X\r\nError: Can't open NODIR/X.KEY\r\nError: Can't open NODIR/X.KDY\r\n" +
                kNamePrompt + "OTHER\r\n");
  EXPECT_EQ(ReadFile(dir / "TEST.KEY"), "an old key\r\n");
  EXPECT_TRUE(FileExists(dir / "TEST.KDY"));
  EXPECT_EQ(ReadFile(dir / "TEST.KDY"), "");
  EXPECT_EQ(ReadFile(dir / "OTHER.KEY"), GmpFormat::KeyFileText(model.keys.n, 'e', model.keys.e));
  EXPECT_EQ(ReadFile(dir / "OTHER.KDY"), GmpFormat::KeyFileText(model.keys.n, 'd', model.keys.d));
}

// No file may grow past 0 bytes, so the key files cannot be written.
TEST(GenerateKeys, WriteFailureStopsTheProgram) {
  TempDir dir;
  TestSupport::RunOptions options = TestSupport::Seeded(1, dir.path());
  options.prefix = {"sh", "-c", "ulimit -f 0; exec \"$0\" \"$@\""};
  const auto run = RunProgram(TestSupport::SeededProgramPath(), {}, "G\n7\nK\nQ\n", options);
  EXPECT_EQ(run.exitStatus, 1) << run.screen;
  const std::string tail =
      kNamePrompt + "K\r\nfile write error: aborting\r\nquorvanel: K.KDY: File too large\n\r\n===>  warning\r\n";
  ASSERT_GE(run.screen.size(), tail.size());
  EXPECT_EQ(run.screen.substr(run.screen.size() - tail.size()), tail) << run.screen;
  EXPECT_EQ(run.screen.find(kMenu + "Q"), std::string::npos);
}

}  // namespace
