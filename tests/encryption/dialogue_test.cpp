// The dialogues of menus E and D as a user sees them, and every refusal: its message, its stop and
// the files it leaves alone.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <set>
#include <string>

#include "session.h"

namespace {

using Session::kStopped;
using Session::StoppedBecause;

const std::string kNotAKeyFile = "not a key file, or its exponent is missing, even or 1";
const std::string kWrongKey = "probable wrong key: the decrypted stream holds no file name";
const std::string kNameTooLong =
    "the stored file name is longer than 65 bytes: not a file this program made";

std::set<std::string> Files(const TestSupport::TempDir& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

class Dialogue : public testing::Test {
 protected:
  void SetUp() override {
    Session::WriteKeyFiles(dir, key);
    TestSupport::WriteFile(dir / "A.TXT", data);
  }

  TestSupport::RunResult Run(const std::string& answers) { return Session::Run(dir, answers); }
  // Where a refused answer is asked for again: only at a terminal.
  TestSupport::RunResult RunTyped(const std::string& answers) { return Session::RunTyped(dir, answers); }

  // The data encrypted by the GMP encoder under key, as if from the given names.
  std::string Encrypted(const std::string& storedName = "A.TXT",
                        const std::string& keyName = "K.KEY") const {
    std::mt19937 random(7);
    return GmpFormat::Encode(key, keyName, GmpFormat::StreamHead(storedName, data),
                             [&] { return static_cast<std::uint8_t>(random()); });
  }

  std::string Plus(std::size_t count) const { return std::string(count, '+'); }

  // A 7-digit key: two plain bytes a block, so the stored name spans several blocks.
  const GmpFormat::Key& key = Session::KeyOf(7);
  const std::string data = Session::AwkwardBytes(50, 5);
  TestSupport::TempDir dir;
};

TEST_F(Dialogue, EncryptionAsksAgainForFilesItCannotOpen) {
  const auto run = RunTyped("E\nNOKEY.KEY\nk.key\nnofile.txt\na.txt\na.enc\nQ\n");
  ASSERT_EQ(run.exitStatus, 0) << run.screen;
  const std::size_t blocks = GmpFormat::BlockCount(key, 5 + 6 + data.size());
  const std::string expected =
      "Enter full file names, including extensions, for these questions.\r\n"
      "What key file do you want to use for encryption? NOKEY.KEY\r\n"
      "Can't open file NOKEY.KEY\r\n"
      "What key file do you want to use for encryption? K.KEY\r\n"
      "What file do you want to encrypt? NOFILE.TXT\r\n"
      "Can't open file NOFILE.TXT\r\n"
      "What file do you want to encrypt? A.TXT\r\n"
      "What file do you want to encrypt to? A.ENC\r\n"
      "Please wait..." +
      Plus(blocks) +
      "\r\n"
      "Encrypt done\r\n";
  EXPECT_EQ(Session::ScreenFrom(run.screen, "Enter full").substr(0, expected.size()), expected);
  EXPECT_TRUE(GmpFormat::Decode(key, TestSupport::ReadFile(dir / "A.ENC")).data == data);
}

TEST_F(Dialogue, EncryptionReplacesAnExistingOutputOnlyAfterYes) {
  TestSupport::WriteFile(dir / "OLD1.ENC", "keep me");
  TestSupport::WriteFile(dir / "OLD2.ENC", "replace me");
  const auto run = RunTyped("E\nK.KEY\nA.TXT\nOLD1.ENC\nn\nOLD2.ENC\n\nwhat\nyes\nQ\n");
  ASSERT_EQ(run.exitStatus, 0) << run.screen;
  EXPECT_NE(run.screen.find("What file do you want to encrypt to? OLD1.ENC\r\n"
                            "OLD1.ENC exists, delete? (Y/N) N\r\n"
                            "What file do you want to encrypt to? OLD2.ENC\r\n"
                            "OLD2.ENC exists, delete? (Y/N) \r\n"
                            "OLD2.ENC exists, delete? (Y/N) WHAT\r\n"
                            "OLD2.ENC exists, delete? (Y/N) YES\r\n"
                            "Please wait..."),
            std::string::npos)
      << run.screen;
  EXPECT_EQ(TestSupport::ReadFile(dir / "OLD1.ENC"), "keep me");
  EXPECT_TRUE(GmpFormat::Decode(key, TestSupport::ReadFile(dir / "OLD2.ENC")).data == data);
}

TEST_F(Dialogue, EncryptionStopsWhenTheOutputCannotBeCreated) {
  const auto run = Run("E\nK.KEY\nA.TXT\nNODIR/OUT.ENC\nQ\n");
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_TRUE(Session::EndsWith(run.screen,
                                "What file do you want to encrypt to? NODIR/OUT.ENC\r\n"
                                "file error: aborting\r\n" +
                                    StoppedBecause("NODIR/OUT.ENC: No such file or directory")))
      << run.screen;
}

// The plain stream states the length in 32 bits; a larger file would decrypt short.
TEST_F(Dialogue, EncryptionRefusesAFileOfFourGibibytes) {
  std::filesystem::resize_file(dir / "A.TXT", 0);
  TestSupport::WriteFile(dir / "BIG.BIN", "");
  std::filesystem::resize_file(dir / "BIG.BIN", std::uintmax_t{1} << 32);
  const auto run = RunTyped("E\nK.KEY\nBIG.BIN\nA.TXT\nOUT.ENC\nQ\n");
  ASSERT_EQ(run.exitStatus, 0) << run.screen;
  EXPECT_NE(run.screen.find("What file do you want to encrypt? BIG.BIN\r\n"
                            "File too large: BIG.BIN\r\n"
                            "What file do you want to encrypt? A.TXT\r\n"
                            "What file do you want to encrypt to? OUT.ENC\r\n"),
            std::string::npos)
      << run.screen;
  EXPECT_EQ(GmpFormat::Decode(key, TestSupport::ReadFile(dir / "OUT.ENC")).name, "A.TXT");
}

// A 65-character answer fills its buffer, and the Enter after it ends it; both names are stored
// whole.
TEST_F(Dialogue, EncryptionStoresNamesOfSixtyFiveCharacters) {
  const std::string keyName(65, 'K');
  const std::string inputName(65, 'I');
  TestSupport::WriteFile(dir / keyName, GmpFormat::KeyFileText(key.n, 'e', key.e));
  TestSupport::WriteFile(dir / inputName, data);
  const auto run = Run("E\n" + keyName + "\n" + inputName + "\nOUT.ENC\nQ\n");
  ASSERT_EQ(run.exitStatus, 0) << run.screen;
  const GmpFormat::Decoded decoded = GmpFormat::Decode(key, TestSupport::ReadFile(dir / "OUT.ENC"));
  EXPECT_EQ(decoded.keyName, keyName);
  EXPECT_EQ(decoded.name, inputName);
  EXPECT_TRUE(decoded.data == data);
}

TEST_F(Dialogue, DecryptionAsksAgainAndOpensTheOutputOnlyOnceTheNameIsKnown) {
  std::filesystem::rename(dir / "K.KDY", dir / "OTHER.KDY");
  TestSupport::WriteFile(dir / "A.ENC", Encrypted());
  const auto run = RunTyped("D\nNOFILE.ENC\nA.ENC\nx\ny\nNOKEY.KDY\nother.kdy\nn\nb.txt\nQ\n");
  ASSERT_EQ(run.exitStatus, 0) << run.screen;
  // The name's closing 0 is stream byte 5, in the third block of two bytes.
  const std::size_t blocks = GmpFormat::BlockCount(key, 5 + 6 + data.size());
  const std::string expected =
      "Use full file names, including extensions, for these questions.\r\n"
      "What file do you want to decrypt? NOFILE.ENC\r\n"
      "Can't open file NOFILE.ENC\r\n"
      "What file do you want to decrypt? A.ENC\r\n"
      "Use K.KDY for decryption key? X\r\n"
      "Use K.KDY for decryption key? Y\r\n"
      "Can't open file K.KDY\r\n"
      "What key file do you want to use for decryption? NOKEY.KDY\r\n"
      "Can't open file NOKEY.KDY\r\n"
      "What key file do you want to use for decryption? OTHER.KDY\r\n"
      "Please wait..." +
      Plus(2) +
      "\r\n"
      "Use A.TXT for decrypted file? N\r\n"
      "What file do you want to decrypt to? B.TXT\r\n"
      "Please wait..." +
      Plus(blocks - 2) +
      "\r\n"
      "Decrypt done\r\n";
  EXPECT_EQ(Session::ScreenFrom(run.screen, "Use full").substr(0, expected.size()), expected);
  EXPECT_TRUE(TestSupport::ReadFile(dir / "B.TXT") == data);
}

TEST_F(Dialogue, DecryptionReplacesAnExistingOutputOnlyAfterYes) {
  TestSupport::WriteFile(dir / "A.ENC", Encrypted());
  TestSupport::WriteFile(dir / "OLD.TXT", "replace me");
  const auto run = RunTyped("D\nA.ENC\nY\ny\nNo\nOLD.TXT\nq\ny\nQ\n");
  ASSERT_EQ(run.exitStatus, 0) << run.screen;
  EXPECT_NE(run.screen.find("Use A.TXT for decrypted file? Y\r\n"
                            "A.TXT exists, delete? (Y/N) NO\r\n"
                            "What file do you want to decrypt to? OLD.TXT\r\n"
                            "OLD.TXT exists, delete? (Y/N) Q\r\n"
                            "OLD.TXT exists, delete? (Y/N) Y\r\n"
                            "Please wait..."),
            std::string::npos)
      << run.screen;
  EXPECT_TRUE(TestSupport::ReadFile(dir / "A.TXT") == data);
  EXPECT_TRUE(TestSupport::ReadFile(dir / "OLD.TXT") == data);
}

// A folder stands at the stored name, and the typed name's folder is missing.
TEST_F(Dialogue, DecryptionAsksForAnotherNameWhenTheOutputCannotBeCreated) {
  ASSERT_EQ(mkdir((dir / "A.DIR").c_str(), 0777), 0);
  TestSupport::WriteFile(dir / "A.ENC", Encrypted("A.DIR"));
  const auto run = RunTyped("D\nA.ENC\nY\nY\nNODIR/B.TXT\nB.TXT\nQ\n");
  ASSERT_EQ(run.exitStatus, 0) << run.screen;
  EXPECT_NE(run.screen.find("Use A.DIR for decrypted file? Y\r\n"
                            "Can't create file A.DIR\r\n"
                            "quorvanel: A.DIR: Is a directory\r\n"
                            "What file do you want to decrypt to? NODIR/B.TXT\r\n"
                            "Can't create file NODIR/B.TXT\r\n"
                            "quorvanel: NODIR/B.TXT: No such file or directory\r\n"
                            "What file do you want to decrypt to? B.TXT\r\n"
                            "Please wait..."),
            std::string::npos)
      << run.screen;
  EXPECT_TRUE(TestSupport::ReadFile(dir / "B.TXT") == data);
}

TEST_F(Dialogue, DecryptionProposesAOneCharacterKeyNameUnchanged) {
  TestSupport::WriteFile(dir / "A.ENC", Encrypted("B.TXT", "K"));
  const auto run = Run("D\nA.ENC\nN\nK.KDY\nY\nQ\n");
  ASSERT_EQ(run.exitStatus, 0) << run.screen;
  EXPECT_NE(run.screen.find("Use K for decryption key? N\r\n"), std::string::npos) << run.screen;
  EXPECT_TRUE(TestSupport::ReadFile(dir / "B.TXT") == data);
}

TEST_F(Dialogue, DecryptionWithAnEmptyStoredNameAsksForAnotherName) {
  TestSupport::WriteFile(dir / "A.ENC", Encrypted(""));
  const auto run = RunTyped("D\nA.ENC\nY\nY\nOUT.BIN\nQ\n");
  ASSERT_EQ(run.exitStatus, 0) << run.screen;
  EXPECT_NE(run.screen.find("Use  for decrypted file? Y\r\n"
                            "What file do you want to decrypt to? OUT.BIN\r\n"),
            std::string::npos)
      << run.screen;
  EXPECT_TRUE(TestSupport::ReadFile(dir / "OUT.BIN") == data);
}

TEST_F(Dialogue, BytesAfterTheLastBlockAreNeverRead) {
  TestSupport::WriteFile(dir / "A.ENC", Encrypted("B.TXT") + "trailing bytes");
  const auto run = Run("D\nA.ENC\nY\nY\nQ\n");
  ASSERT_EQ(run.exitStatus, 0) << run.screen;
  EXPECT_TRUE(TestSupport::ReadFile(dir / "B.TXT") == data);
}

struct SmallModulus {
  const char* label;
  const char* digits;
};

class KeyModulus : public Dialogue, public testing::WithParamInterface<SmallModulus> {
 protected:
  void SetUp() override {
    Dialogue::SetUp();
    const std::string digits = GetParam().digits;
    TestSupport::WriteFile(dir / "S.KEY", "n = " + digits + "\r\ne = 3\r\n\x1A");
    TestSupport::WriteFile(dir / "S.KDY", "n = " + digits + "\r\nd = 3\r\n\x1A");
  }
};

// A modulus below 256 leaves no plaintext byte in a block: refused before anything else happens.
TEST_P(KeyModulus, BelowTwoHundredFiftySixStopsEncryptionRightAfterTheKey) {
  const auto before = Files(dir);
  const auto run = Run("E\nS.KEY\nA.TXT\nOUT.ENC\nQ\n");
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_TRUE(Session::EndsWith(run.screen,
                                "encryption? S.KEY\r\n"
                                "Error: key modulus too small.\r\n" +
                                    StoppedBecause("S.KEY: key modulus below 256")))
      << run.screen;
  EXPECT_EQ(Files(dir), before);
}

TEST_P(KeyModulus, BelowTwoHundredFiftySixStopsDecryptionRightAfterTheKey) {
  TestSupport::WriteFile(dir / "A.ENC", Encrypted("B.TXT", "S.KEY"));
  const auto before = Files(dir);
  const auto run = Run("D\nA.ENC\nY\nY\nQ\n");
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_TRUE(Session::EndsWith(run.screen,
                                "Use S.KDY for decryption key? Y\r\n"
                                "Error: key modulus too small.\r\n" +
                                    StoppedBecause("S.KDY: key modulus below 256")))
      << run.screen;
  EXPECT_EQ(Files(dir), before);
}

INSTANTIATE_TEST_SUITE_P(Keys, KeyModulus,
                         testing::Values(SmallModulus{"NoDigits", ""},
                                         SmallModulus{"TwoHundredFiftyFive", "255"}),
                         [](const testing::TestParamInfo<SmallModulus>& info) {
                           return info.param.label;
                         });

struct ExponentCase {
  const char* label;
  bool decrypt;
  char letter;
  std::string digits;
  bool refused;
  friend void PrintTo(const ExponentCase& c, std::ostream* os) { *os << c.label; }
};

class KeyExponent : public Dialogue, public testing::WithParamInterface<ExponentCase> {};

// An exponent of 0 makes every block 1, one of 1 leaves the data as it is, and an even one can
// never be undone (no key of this program has one): such a key file, and one whose exponent has no
// digits, is refused as malformed before any output exists. 3 is taken as any other exponent.
TEST_P(KeyExponent, ZeroOneEvenAndNoDigitsAreRefusedBeforeAnyOutput) {
  const ExponentCase& c = GetParam();
  TestSupport::WriteFile(dir / "S.KEY", "n = " + key.n.Decimal() + "\r\n" + c.letter + " = " + c.digits + "\r\n\x1A");
  TestSupport::WriteFile(dir / "A.ENC", Encrypted("B.TXT"));
  const auto before = Files(dir);
  const auto run = Run(c.decrypt ? "D\nA.ENC\nN\nS.KEY\nY\nQ\n" : "E\nS.KEY\nA.TXT\nOUT.ENC\nQ\n");
  const std::string asked = c.decrypt ? "decryption? S.KEY\r\n" : "encryption? S.KEY\r\n";
  if (c.refused) {
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_TRUE(Session::EndsWith(run.screen, asked + "Error reading key file.\r\n" +
                                                  StoppedBecause("S.KEY: " + kNotAKeyFile)))
        << run.screen;
    EXPECT_EQ(Files(dir), before);
  } else {
    EXPECT_NE(run.screen.find(asked + (c.decrypt ? "Please wait..." : "What file do you want to encrypt? ")),
              std::string::npos)
        << run.screen;
    EXPECT_EQ(run.screen.find("Error reading key file."), std::string::npos) << run.screen;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Keys, KeyExponent,
    testing::Values(ExponentCase{"EncryptNoDigits", false, 'e', "", true},
                    ExponentCase{"EncryptZero", false, 'e', "0", true},
                    ExponentCase{"EncryptOne", false, 'e', "1", true},
                    ExponentCase{"EncryptOneUnderD", false, 'd', "001", true},
                    ExponentCase{"EncryptTwo", false, 'e', "2", true},
                    ExponentCase{"EncryptFour", false, 'e', "4", true},
                    ExponentCase{"EncryptLargeEven", false, 'e', "65538" + std::string(150, '4'), true},
                    ExponentCase{"EncryptThree", false, 'e', "3", false},
                    ExponentCase{"DecryptNoDigits", true, 'd', "", true},
                    ExponentCase{"DecryptZero", true, 'd', "00", true},
                    ExponentCase{"DecryptOne", true, 'd', "1", true},
                    ExponentCase{"DecryptZeroUnderE", true, 'e', "0", true},
                    ExponentCase{"DecryptTwo", true, 'd', "2", true},
                    ExponentCase{"DecryptEvenUnderE", true, 'e', "0010", true},
                    ExponentCase{"DecryptThree", true, 'd', "3", false}),
    [](const testing::TestParamInfo<ExponentCase>& info) { return info.param.label; });

// A key file is a few hundred bytes. One of 2 GiB (digits, a long run of zero bytes, which the
// reader would pass over as separators, then the exponent) is refused by its size, at once and
// without being read, before any output exists.
TEST_F(Dialogue, AHugeKeyFileIsRefusedWithoutBeingRead) {
  const std::string path = dir / "HUGE.KEY";
  TestSupport::WriteFile(path, "n = " + key.n.Decimal() + "\r\n");
  const std::string exponent = "e = " + key.e.Decimal() + "\r\n\x1A";
  const off_t size = off_t{2} << 30;
  {
    std::FILE* file = std::fopen(path.c_str(), "r+");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(fseeko(file, size - static_cast<off_t>(exponent.size()), SEEK_SET), 0);
    ASSERT_EQ(std::fwrite(exponent.data(), 1, exponent.size(), file), exponent.size());
    ASSERT_EQ(std::fclose(file), 0);
  }
  const auto before = Files(dir);
  const auto started = std::chrono::steady_clock::now();
  const auto run = Run("E\nHUGE.KEY\nA.TXT\nOUT.ENC\nQ\n");
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_TRUE(Session::EndsWith(run.screen, "encryption? HUGE.KEY\r\nError reading key file.\r\n" +
                                                Session::StoppedBecause("HUGE.KEY: more than 4096 bytes, too large for a key file")))
      << run.screen;
  EXPECT_LT(took, std::chrono::seconds(3)) << "the key file was read";
  EXPECT_EQ(Files(dir), before);
}

TEST_F(Dialogue, AModulusOfTwoHundredFiftySixIsTaken) {
  TestSupport::WriteFile(dir / "S.KEY", "n = 256\r\ne = 3\r\n\x1A");
  const auto run = Run("E\nS.KEY\nA.TXT\nOUT.ENC\nQ\n");
  ASSERT_EQ(run.exitStatus, 0) << run.screen;
  EXPECT_NE(run.screen.find("Encrypt done\r\n"), std::string::npos);
  // Blocks of one plain byte, written as two cipher bytes each.
  const std::string file = TestSupport::ReadFile(dir / "OUT.ENC");
  EXPECT_EQ(file.size(), 32u + 5u + 2 * (5 + 6 + data.size()));
}

struct NotEncryptedCase {
  const char* label;
  std::string bytes;
};

class NotEncrypted : public Dialogue, public testing::WithParamInterface<NotEncryptedCase> {};

// Refused before any key question, at the first byte that differs: a file that ends early reads
// as a 0 there, so it never reaches a second read past its end.
TEST_P(NotEncrypted, IsRefusedBeforeAnyQuestion) {
  TestSupport::WriteFile(dir / "IN.ENC", GetParam().bytes);
  const auto run = Run("D\nIN.ENC\nY\nY\nQ\n");
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_TRUE(Session::EndsWith(run.screen,
                                "What file do you want to decrypt? IN.ENC\r\n"
                                "Input file is not encrypted or wrong version\r\n" +
                                    StoppedBecause("IN.ENC: not an encrypted file of this version")))
      << run.screen;
}

const std::string kHead = "Quorvanel File Version 0.0,key-";

INSTANTIATE_TEST_SUITE_P(
    Files, NotEncrypted,
    testing::Values(NotEncryptedCase{"Empty", ""},
                    NotEncryptedCase{"PlainText", "Hello, world\r\n"},
                    NotEncryptedCase{"LowerCase", "quorvanel File Version 0.0,key-K.KEY\x1A"},
                    NotEncryptedCase{"OtherVersion", "Quorvanel File Version 0.1,key-K.KEY\x1A"},
                    NotEncryptedCase{"EndsBeforeTheComma", "Quorvanel File Version 0.0"},
                    NotEncryptedCase{"KeyNameWithControlCode", kHead + "K\x01.KEY\x1A" + "abc"},
                    NotEncryptedCase{"KeyNameWithLineEnd", kHead + "K.KEY\r\n\x1A" + "abc"},
                    NotEncryptedCase{"KeyNameOfSixtySixCharacters",
                                     kHead + std::string(66, 'K') + "\x1A" + "abc"}),
    [](const testing::TestParamInfo<NotEncryptedCase>& info) { return info.param.label; });

struct StoredNameCase {
  const char* label;
  std::string name;
  std::string reason;
};

class WrongStoredName : public Dialogue, public testing::WithParamInterface<StoredNameCase> {};

// Names the encryptor could never have stored: the key must be wrong, or another program stored
// a name longer than this one's, which the reason tells apart.
TEST_P(WrongStoredName, StopsAsAWrongKeyBeforeAnyOutputFile) {
  TestSupport::WriteFile(dir / "A.ENC", Encrypted(GetParam().name));
  const auto before = Files(dir);
  const auto run = Run("D\nA.ENC\nY\nY\nQ\n");
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_TRUE(Session::EndsWith(run.screen, "Error: Probable wrong key\r\n" + StoppedBecause(GetParam().reason)))
      << run.screen;
  EXPECT_EQ(run.screen.find("for decrypted file?"), std::string::npos);
  EXPECT_EQ(Files(dir), before);
}

INSTANTIATE_TEST_SUITE_P(Names, WrongStoredName,
                         testing::Values(StoredNameCase{"ControlCode", "A\x01.TXT", kWrongKey},
                                         StoredNameCase{"Escape", "\x1B[2J", kWrongKey},
                                         StoredNameCase{"LongerThanAPath", std::string(5000, 'A'), kNameTooLong},
                                         StoredNameCase{"ControlCodeAfterSixtyFiveBytes",
                                                        std::string(70, 'A') + "\x01", kWrongKey}),
                         [](const testing::TestParamInfo<StoredNameCase>& info) {
                           return info.param.label;
                         });

// A command-line word may hold a blank, so the encryptor may store one in either name: both are
// taken, the key proposed and the file written under the names as they are.
TEST_F(Dialogue, DecryptionTakesBlanksInTheKeyAndTheStoredName) {
  Session::WriteKeyFiles(dir, key, "MY K");
  TestSupport::WriteFile(dir / "A.ENC", Encrypted("A B.TXT", "MY K.KEY"));
  const auto run = Run("D\nA.ENC\nY\nY\nQ\n");
  ASSERT_EQ(run.exitStatus, 0) << run.screen;
  EXPECT_NE(run.screen.find("Use MY K.KDY for decryption key? Y\r\n"), std::string::npos) << run.screen;
  EXPECT_NE(run.screen.find("Use A B.TXT for decrypted file? Y\r\n"), std::string::npos) << run.screen;
  EXPECT_TRUE(TestSupport::ReadFile(dir / "A B.TXT") == data);
}

// Names that fill the whole 65-character answer are stored whole and come back whole: the
// encryptor never writes a file that its own decryptor refuses.
TEST_F(Dialogue, NamesOfSixtyFiveCharactersComeBack) {
  const std::string keyName(61, 'K');
  const std::string inputName(65, 'I');
  TestSupport::WriteFile(dir / (keyName + ".KEY"), GmpFormat::KeyFileText(key.n, 'e', key.e));
  TestSupport::WriteFile(dir / (keyName + ".KDY"), GmpFormat::KeyFileText(key.n, 'd', key.d));
  TestSupport::WriteFile(dir / inputName, data);
  const auto encrypted = Run("E\n" + keyName + ".KEY\n" + inputName + "\nOUT.ENC\nQ\n");
  ASSERT_EQ(encrypted.exitStatus, 0) << encrypted.screen;
  std::filesystem::remove(dir / inputName);
  const auto run = Run("D\nOUT.ENC\nY\nY\nQ\n");
  ASSERT_EQ(run.exitStatus, 0) << run.screen;
  EXPECT_NE(run.screen.find("Use " + keyName + ".KDY for decryption key? Y\r\n"), std::string::npos)
      << run.screen;
  EXPECT_NE(run.screen.find("Use " + inputName + " for decrypted file? Y\r\n"), std::string::npos)
      << run.screen;
  EXPECT_TRUE(TestSupport::ReadFile(dir / inputName) == data);
}

// The screen's message is the wrong key's, as for every name that cannot be; the reason says what
// is wrong.
TEST_F(Dialogue, AStoredNameLongerThanAnyAnswerIsRefused) {
  TestSupport::WriteFile(dir / "A.ENC", Encrypted(std::string(66, 'I')));
  const auto before = Files(dir);
  const auto run = Run("D\nA.ENC\nY\nY\nQ\n");
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_TRUE(Session::EndsWith(run.screen, "Error: Probable wrong key\r\n" + StoppedBecause(kNameTooLong)))
      << run.screen;
  EXPECT_EQ(Files(dir), before);
}

class WrongKey : public testing::TestWithParam<int> {};

TEST_P(WrongKey, StopsBeforeAnyOutputFile) {
  const GmpFormat::Key& right = Session::KeyOf(GetParam());
  const GmpFormat::Key& wrong = Session::KeyOf(GetParam(), 2);
  TestSupport::TempDir dir;
  Session::WriteKeyFiles(dir, right);
  Session::WriteKeyFiles(dir, wrong, "W");
  TestSupport::WriteFile(dir / "A.TXT", Session::AwkwardBytes(3000, 3));
  const auto encrypted = Session::Run(dir, Session::EncryptAnswers("K.KEY", "A.TXT", "A.ENC"));
  ASSERT_EQ(encrypted.exitStatus, 0) << encrypted.screen;
  std::filesystem::remove(dir / "A.TXT");
  const auto before = Files(dir);
  const auto run = Session::Run(dir, "D\nA.ENC\nN\nW.KDY\nY\nQ\n");
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_TRUE(Session::EndsWith(run.screen, "Error: Probable wrong key\r\n" + StoppedBecause(kWrongKey)))
      << run.screen;
  EXPECT_EQ(Files(dir), before);
}

INSTANTIATE_TEST_SUITE_P(Digits, WrongKey, testing::Values(7, 10, 20, 100, 200),
                         [](const testing::TestParamInfo<int>& info) {
                           return "Digits" + std::to_string(info.param);
                         });

struct WriteFailureCase {
  const char* label;
  bool decrypt;
};

class WriteFailure : public Dialogue, public testing::WithParamInterface<WriteFailureCase> {};

// A file size limit of 32 KiB makes the writes of a 100 KiB output fail part way: nothing of it
// stays.
TEST_P(WriteFailure, StopsWithTheFileError) {
  const std::string big = Session::AwkwardBytes(100 * 1024, 8);
  std::mt19937 random(7);
  TestSupport::WriteFile(dir / "BIG.ENC",
                         GmpFormat::Encode(key, "K.KEY", GmpFormat::StreamHead("BIG.BIN", big),
                                           [&] { return static_cast<std::uint8_t>(random()); }));
  TestSupport::WriteFile(dir / "BIG.BIN", big);
  TestSupport::RunOptions options = TestSupport::Seeded(Session::kSeed, dir.path());
  options.prefix = {"sh", "-c", "ulimit -f 64; exec \"$0\" \"$@\""};
  const std::string answers =
      GetParam().decrypt ? "D\nBIG.ENC\nY\nN\nOUT.BIN\nQ\n" : "E\nK.KEY\nBIG.BIN\nOUT.BIN\nQ\n";
  const auto before = Files(dir);
  const auto run = TestSupport::RunProgram(TestSupport::SeededProgramPath(), {}, answers, options);
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_TRUE(Session::EndsWith(
      run.screen, "+file error: aborting\r\n" + Session::StoppedBecause("OUT.BIN: File too large")))
      << run.screen;
  EXPECT_EQ(Files(dir), before);
}

INSTANTIATE_TEST_SUITE_P(Operations, WriteFailure,
                         testing::Values(WriteFailureCase{"Encryption", false},
                                         WriteFailureCase{"Decryption", true}),
                         [](const testing::TestParamInfo<WriteFailureCase>& info) {
                           return info.param.label;
                         });

struct TruncatedCase {
  const char* label;
  std::size_t missing;  // bytes cut from the end; a cipher block has three
};

class Truncated : public Dialogue, public testing::WithParamInterface<TruncatedCase> {};

// A short file is damaged data: it stops with the file error, never decrypts a made-up byte, and
// leaves no output. The 61 stream bytes fill 31 blocks; the last holds only the data's closing 0
// and one filler byte.
TEST_P(Truncated, StopsWithTheFileErrorAndLeavesNoOutput) {
  const std::string whole = Encrypted();
  TestSupport::WriteFile(dir / "A.ENC", whole.substr(0, whole.size() - GetParam().missing));
  std::filesystem::remove(dir / "A.TXT");
  const auto before = Files(dir);
  const auto run = Run("D\nA.ENC\nY\nY\nQ\n");
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_TRUE(Session::EndsWith(
      run.screen, "+file error: aborting\r\n" + StoppedBecause("A.ENC: ends in the middle of the encrypted data")))
      << run.screen;
  EXPECT_EQ(Files(dir), before);
}

INSTANTIATE_TEST_SUITE_P(Cuts, Truncated,
                         testing::Values(TruncatedCase{"LastBlockShortOfOneByte", 1},
                                         TruncatedCase{"LastBlockShortOfTwoBytes", 2},
                                         TruncatedCase{"LastBlockMissing", 3},
                                         TruncatedCase{"TwoBlocksAndOneByteMissing", 7}),
                         [](const testing::TestParamInfo<TruncatedCase>& info) {
                           return info.param.label;
                         });

struct ReasonCase {
  const char* label;
  // Makes the fault in the folder; gives the reason the stop must give.
  std::function<std::string(const TestSupport::TempDir&)> prepare;
  std::string answers;
  std::string screen;  // how the screen ends before the reason
  friend void PrintTo(const ReasonCase& c, std::ostream* os) { *os << c.label; }
};

class TrueReason : public Dialogue, public testing::WithParamInterface<ReasonCase> {};

// Each failure's reason says what is wrong, read as a log does, with standard output and error
// on one pipe.
TEST_P(TrueReason, IsGivenForTheFault) {
  const std::string reason = GetParam().prepare(dir);
  const auto before = Files(dir);
  const auto run = Run(GetParam().answers);
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_TRUE(Session::EndsWith(run.screen, GetParam().screen + StoppedBecause(reason))) << run.screen;
  EXPECT_EQ(Files(dir), before);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Faults, TrueReason,
    testing::Values(
        // A file shorter than one of the larger key's blocks: nothing of it can be decrypted.
        ReasonCase{"AnotherKeysFile", [](const TestSupport::TempDir& dir) {
                     const std::string file = GmpFormat::Encode(Session::KeyOf(50), "B.KEY",
                                                                GmpFormat::StreamHead("A.TXT", "text"), [] { return 1; });
                     TestSupport::WriteFile(dir / "A.ENC", file);
                     const GmpFormat::Key& other = Session::KeyOf(200);
                     TestSupport::WriteFile(dir / "B.KDY", GmpFormat::KeyFileText(other.n, 'd', other.d));
                     const std::size_t blocks = file.size() - GmpFormat::kHeaderStart.size() - 6;
                     return "A.ENC: made with another key, or cut short: its blocks come to " + std::to_string(blocks) +
                            " bytes, no whole number of this key's blocks of " +
                            std::to_string(other.CipherBlockSize()) + " bytes";
                   },
                   "D\nA.ENC\nY\nY\nQ\n", "Please wait...file error: aborting\r\n"},
        ReasonCase{"ModulusOver200Digits", [](const TestSupport::TempDir& dir) {
                     TestSupport::WriteFile(dir / "B.KEY", "n = 1" + std::string(200, '7') + "\r\ne = 17\r\n\x1A");
                     return std::string("B.KEY: its modulus has more than 200 digits");
                   },
                   "E\nB.KEY\nA.TXT\nA.ENC\nQ\n", "encryption? B.KEY\r\nError reading key file.\r\n"},
        ReasonCase{"KeyFileOver4096Bytes", [](const TestSupport::TempDir& dir) {
                     TestSupport::WriteFile(dir / "B.KEY", "n = 3233\r\n" + std::string(4081, '\n') + "e = 17");
                     return std::string("B.KEY: more than 4096 bytes, too large for a key file");
                   },
                   "E\nB.KEY\nA.TXT\nA.ENC\nQ\n", "encryption? B.KEY\r\nError reading key file.\r\n"},
        // Typed in capitals, named as the disk spells it.
        ReasonCase{"InputOf4GiB", [](const TestSupport::TempDir& dir) {
                     TestSupport::WriteFile(dir / "big.bin", "");
                     std::filesystem::resize_file(dir / "big.bin", std::uintmax_t{1} << 32);
                     return std::string("big.bin: File too large");
                   },
                   "E\nK.KEY\nbig.bin\nA.ENC\nQ\n", "encrypt? BIG.BIN\r\nFile too large: BIG.BIN\r\n"}),
    [](const testing::TestParamInfo<ReasonCase>& info) { return info.param.label; });
// clang-format on

}  // namespace
