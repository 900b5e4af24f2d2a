// Files as people name them, reached through the whole program: lower- and mixed-case files and
// folders typed in any case, by relative and absolute paths. Decrypted files come back under
// their own names, nothing is guessed between two spellings, and nothing existing changes without
// a Y.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "session.h"

namespace {

using Session::kStopped;

std::string Capitals(std::string text) {
  for (char& c : text) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
  return text;
}

// Every file below dir, relative names.
std::set<std::string> Files(const TestSupport::TempDir& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path())) {
    if (entry.is_regular_file()) {
      names.insert(std::filesystem::relative(entry.path(), dir.path()).string());
    }
  }
  return names;
}

struct PathCase {
  const char* name;
  bool absolute;         // the input typed by its absolute path
  std::string restored;  // where D puts it back: an absolute stored name only in this folder
  friend void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }
};

class EndToEnd : public testing::TestWithParam<PathCase> {};

// G makes the key, E encrypts ./docs/notes.txt typed as DOCS/NOTES.TXT, D restores it as
// notes.txt: the name stored is the file's own, not the capitals the answer holds. A stored
// absolute name is proposed, and restored, without its folders.
TEST_P(EndToEnd, KeysEncryptionAndDecryptionWithLowerCaseFiles) {
  TestSupport::TempDir dir;
  ASSERT_EQ(mkdir((dir / "docs").c_str(), 0777), 0);
  const std::string data = Session::AwkwardBytes(300, 11);
  TestSupport::WriteFile(dir / "docs/notes.txt", data);
  const std::string typed = Capitals(GetParam().absolute ? dir / "docs/notes.txt" : "docs/notes.txt");
  if (typed.size() > 64) GTEST_SKIP() << "the temporary folder's path is too long to be typed";

  const auto keys = Session::Run(dir, "G\n7\nmykey\nQ\n");
  ASSERT_EQ(keys.exitStatus, 0) << keys.screen;
  // As a user may keep them: in lower and in mixed case.
  std::filesystem::rename(dir / "MYKEY.KEY", dir / "mykey.key");
  std::filesystem::rename(dir / "MYKEY.KDY", dir / "MyKey.Kdy");

  const auto encrypted = Session::Run(dir, "E\nmykey.key\n" + typed + "\ndocs/notes.enc\nQ\n");
  ASSERT_EQ(encrypted.exitStatus, 0) << encrypted.screen;
  EXPECT_NE(encrypted.screen.find("What file do you want to encrypt? " + typed + "\r\n"), std::string::npos)
      << encrypted.screen;
  // A new file gets the typed name, inside the folder as the disk spells it.
  ASSERT_TRUE(TestSupport::FileExists(dir / "docs/NOTES.ENC"));

  std::filesystem::remove(dir / "docs/notes.txt");
  const auto decrypted = Session::Run(dir, "D\ndocs/notes.enc\nY\nY\nQ\n");
  ASSERT_EQ(decrypted.exitStatus, 0) << decrypted.screen;
  EXPECT_NE(decrypted.screen.find("Use MYKEY.KDY for decryption key? Y\r\n"), std::string::npos)
      << decrypted.screen;
  EXPECT_NE(decrypted.screen.find("Use " + GetParam().restored + " for decrypted file? Y\r\n"),
            std::string::npos)
      << decrypted.screen;
  EXPECT_TRUE(TestSupport::ReadFile(dir / GetParam().restored) == data);
  EXPECT_EQ(Files(dir), (std::set<std::string>{"MyKey.Kdy", "docs/NOTES.ENC", GetParam().restored, "mykey.key"}));
}

INSTANTIATE_TEST_SUITE_P(Paths, EndToEnd,
                         testing::Values(PathCase{"Relative", false, "docs/notes.txt"},
                                         PathCase{"Absolute", true, "notes.txt"}),
                         [](const testing::TestParamInfo<PathCase>& info) { return info.param.name; });

TestSupport::RunResult RunWithWords(const TestSupport::TempDir& dir, const std::vector<std::string>& words) {
  TestSupport::RunOptions options = TestSupport::Seeded(Session::kSeed, dir.path());
  options.closeInput = true;
  return TestSupport::RunProgram(TestSupport::SeededProgramPath(), words, "", options);
}

// Each command-line word is one whole answer, blanks and all: a key and a file in folders whose
// names hold blanks, as a script quotes them. The blank is looked up, stored in the header and the
// plain stream, and the file comes back byte for byte under its own name. A file named like a
// piece of a word (notes.txt) is never touched, and nothing is created under a piece (WORK).
TEST(WordsWithBlanks, EncryptAndDecryptNamesHoldingBlanks) {
  TestSupport::TempDir dir;
  ASSERT_EQ(mkdir((dir / "Work Stuff").c_str(), 0777), 0);
  ASSERT_EQ(mkdir((dir / "My Keys").c_str(), 0777), 0);
  const GmpFormat::Key& key = Session::KeyOf(7);
  TestSupport::WriteFile(dir / "My Keys/work key.key", GmpFormat::KeyFileText(key.n, 'e', key.e));
  TestSupport::WriteFile(dir / "My Keys/work key.kdy", GmpFormat::KeyFileText(key.n, 'd', key.d));
  const std::string data = Session::AwkwardBytes(500, 17);
  TestSupport::WriteFile(dir / "Work Stuff/My Notes.txt", data);
  TestSupport::WriteFile(dir / "notes.txt", "another file");

  const auto encrypted = RunWithWords(
      dir, {"e", "My Keys/work key.key", "Work Stuff/My Notes.txt", "Work Stuff/notes.enc", "q"});
  ASSERT_EQ(encrypted.exitStatus, 0) << encrypted.screen;
  EXPECT_NE(encrypted.screen.find("What file do you want to encrypt? WORK STUFF/MY NOTES.TXT\r\n"
                                  "What file do you want to encrypt to? WORK STUFF/NOTES.ENC\r\n"),
            std::string::npos)
      << encrypted.screen;
  const GmpFormat::Decoded decoded = GmpFormat::Decode(key, TestSupport::ReadFile(dir / "Work Stuff/NOTES.ENC"));
  EXPECT_EQ(decoded.keyName, "MY KEYS/WORK KEY.KEY");
  EXPECT_EQ(decoded.name, "Work Stuff/My Notes.txt");
  EXPECT_TRUE(decoded.data == data);

  std::filesystem::remove(dir / "Work Stuff/My Notes.txt");
  const auto decrypted = RunWithWords(dir, {"d", "work stuff/notes.enc", "y", "y"});
  ASSERT_EQ(decrypted.exitStatus, 0) << decrypted.screen;
  EXPECT_NE(decrypted.screen.find("Use MY KEYS/WORK KEY.KDY for decryption key? Y\r\n"), std::string::npos)
      << decrypted.screen;
  EXPECT_NE(decrypted.screen.find("Use Work Stuff/My Notes.txt for decrypted file? Y\r\n"), std::string::npos)
      << decrypted.screen;
  EXPECT_TRUE(TestSupport::ReadFile(dir / "Work Stuff/My Notes.txt") == data);
  EXPECT_EQ(TestSupport::ReadFile(dir / "notes.txt"), "another file");
  EXPECT_EQ(Files(dir), (std::set<std::string>{"My Keys/work key.kdy", "My Keys/work key.key",
                                               "Work Stuff/My Notes.txt", "Work Stuff/NOTES.ENC",
                                               "notes.txt"}));
}

// An empty word is an empty answer and a word of blanks is a name of blanks: each is looked up as
// it is, and refused as a name that opens nothing, which stops the words.
TEST(WordsWithBlanks, EmptyWordAndWordOfBlanksAreAnswersOfTheirOwn) {
  for (const std::string word : {"", "   "}) {
    TestSupport::TempDir dir;
    Session::WriteKeyFiles(dir, Session::KeyOf(7));
    TestSupport::WriteFile(dir / "a.txt", "text");
    const auto run = RunWithWords(dir, {"e", word, "k.key", "a.txt", "a.enc", "q"});
    EXPECT_EQ(run.exitStatus, 1) << run.screen;
    EXPECT_NE(run.screen.find("What key file do you want to use for encryption? " + word + "\r\n"
                              "Can't open file " + word + "\r\nquorvanel: "),
              std::string::npos)
        << run.screen;
    EXPECT_TRUE(Session::EndsWith(run.screen, kStopped)) << run.screen;
    EXPECT_EQ(Files(dir), (std::set<std::string>{"K.KDY", "K.KEY", "a.txt"}));
  }
}

// A key name whose files exist in another case is refused like an existing one: the folder never
// holds mykey.key and MYKEY.KEY.
TEST(KeyNames, ExistingKeyFilesInAnotherCaseAreRefused) {
  TestSupport::TempDir dir;
  TestSupport::WriteFile(dir / "mykey.key", "old key");
  TestSupport::WriteFile(dir / "MyKey.kdy", "old kdy");
  const auto run = Session::RunTyped(dir, "G\n7\nmykey\nother\nQ\n");
  ASSERT_EQ(run.exitStatus, 0) << run.screen;
  EXPECT_NE(run.screen.find("What is the name for this key? MYKEY\r\n"
                            "Error: MYKEY.KEY exists.\r\n"
                            "Error: MYKEY.KDY exists.\r\n"
                            "Do not enter file extension here.\r\n"),
            std::string::npos)
      << run.screen;
  EXPECT_EQ(TestSupport::ReadFile(dir / "mykey.key"), "old key");
  EXPECT_EQ(TestSupport::ReadFile(dir / "MyKey.kdy"), "old kdy");
  EXPECT_EQ(Files(dir), (std::set<std::string>{"MyKey.kdy", "OTHER.KDY", "OTHER.KEY", "mykey.key"}));
}

struct ReplaceCase {
  const char* name;
  std::vector<std::string> existing;  // files holding "old" before the run
  std::string answers;
  std::string screen;                 // a part of the screen
  std::string written;                // the file that receives the result
  std::set<std::string> after;        // every file afterwards
  friend void PrintTo(const ReplaceCase& c, std::ostream* os) { *os << c.name; }
};

class ReplaceInAnotherCase : public testing::TestWithParam<ReplaceCase> {};

// K.KEY, K.KDY, a.txt and in.qv (stored name RESULT.TXT) are there. An output that exists in
// another case gets the question: N leaves it as it was, Y replaces it under its own name.
TEST_P(ReplaceInAnotherCase, AsksAndKeepsOneFileUnderItsOldName) {
  const ReplaceCase& c = GetParam();
  TestSupport::TempDir dir;
  const GmpFormat::Key& key = Session::KeyOf(7);
  Session::WriteKeyFiles(dir, key);
  const std::string data = Session::AwkwardBytes(40, 3);
  TestSupport::WriteFile(dir / "a.txt", data);
  TestSupport::WriteFile(dir / "in.qv", GmpFormat::Encode(key, "K.KEY", GmpFormat::StreamHead("RESULT.TXT", data),
                                                          [] { return 0; }));
  for (const std::string& name : c.existing) TestSupport::WriteFile(dir / name, "old");

  const auto run = Session::Run(dir, c.answers);
  ASSERT_EQ(run.exitStatus, 0) << run.screen;
  EXPECT_NE(run.screen.find(c.screen), std::string::npos) << run.screen;
  for (const std::string& name : c.existing) {
    if (name != c.written) {
      EXPECT_EQ(TestSupport::ReadFile(dir / name), "old") << name;
    }
  }
  const std::string result = TestSupport::ReadFile(dir / c.written);
  if (c.answers[0] == 'E') {
    const GmpFormat::Decoded decoded = GmpFormat::Decode(key, result);
    EXPECT_EQ(decoded.name, "a.txt");
    EXPECT_TRUE(decoded.data == data);
  } else {
    EXPECT_TRUE(result == data);
  }
  std::set<std::string> expected = c.after;
  expected.insert({"K.KEY", "K.KDY", "a.txt", "in.qv"});
  EXPECT_EQ(Files(dir), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, ReplaceInAnotherCase,
    testing::Values(
        ReplaceCase{"EncryptNoKeeps", {"out.enc"}, "E\nk.key\na.txt\nOUT.ENC\nn\nnew.enc\nQ\n",
                    "OUT.ENC exists, delete? (Y/N) N\r\nWhat file do you want to encrypt to? NEW.ENC\r\n",
                    "NEW.ENC", {"out.enc", "NEW.ENC"}},
        // z and a, the letters at both ends of the alphabet, are matched in either case too.
        ReplaceCase{"EncryptNoKeepsPizza", {"pizza.enc"}, "E\nk.key\na.txt\nPIZZA.ENC\nn\nnew.enc\nQ\n",
                    "PIZZA.ENC exists, delete? (Y/N) N\r\nWhat file do you want to encrypt to? NEW.ENC\r\n",
                    "NEW.ENC", {"pizza.enc", "NEW.ENC"}},
        ReplaceCase{"EncryptYesReplaces", {"out.enc"}, "E\nk.key\na.txt\nOUT.ENC\ny\nQ\n",
                    "OUT.ENC exists, delete? (Y/N) Y\r\nPlease wait...", "out.enc", {"out.enc"}},
        ReplaceCase{"EncryptYesLeavesTheOtherSpelling", {"OUT.ENC", "out.enc"}, "E\nk.key\na.txt\nOUT.ENC\ny\nQ\n",
                    "OUT.ENC exists, delete? (Y/N) Y\r\nPlease wait...", "OUT.ENC", {"OUT.ENC", "out.enc"}},
        ReplaceCase{"DecryptNoKeeps", {"result.txt"}, "D\nin.qv\ny\ny\nn\nother.txt\nQ\n",
                    "RESULT.TXT exists, delete? (Y/N) N\r\nWhat file do you want to decrypt to? OTHER.TXT\r\n",
                    "OTHER.TXT", {"result.txt", "OTHER.TXT"}},
        ReplaceCase{"DecryptYesReplaces", {"Result.txt"}, "D\nin.qv\ny\ny\ny\nQ\n",
                    "Use RESULT.TXT for decrypted file? Y\r\nRESULT.TXT exists, delete? (Y/N) Y\r\nPlease wait...",
                    "Result.txt", {"Result.txt"}}),
    [](const testing::TestParamInfo<ReplaceCase>& info) { return info.param.name; });

struct TwoSpellingsCase {
  const char* name;
  std::string answers;
  std::string screen;  // how the screen ends
};

class TwoSpellings : public testing::TestWithParam<TwoSpellingsCase> {};

// With a.txt beside A.txt (and keys/x.key beside keys/X.Key, b.qv beside B.qv), A.TXT names
// neither: the program never guesses between two files. A script stops there, with the reason.
TEST_P(TwoSpellings, NameWithTwoCaseVariantsIsNotOpened) {
  TestSupport::TempDir dir;
  Session::WriteKeyFiles(dir, Session::KeyOf(7));
  ASSERT_EQ(mkdir((dir / "keys").c_str(), 0777), 0);
  for (const char* name : {"a.txt", "A.txt", "keys/x.key", "keys/X.Key", "b.qv", "B.qv"}) {
    TestSupport::WriteFile(dir / name, name);
  }
  const auto before = Files(dir);
  const auto run = Session::Run(dir, GetParam().answers);
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_NE(run.screen.find(GetParam().screen + "quorvanel: "), std::string::npos) << run.screen;
  EXPECT_TRUE(Session::EndsWith(run.screen, kStopped)) << run.screen;
  EXPECT_EQ(Files(dir), before);
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, TwoSpellings,
    testing::Values(
        TwoSpellingsCase{"EncryptInput", "E\nK.KEY\na.txt\nOUT.ENC\nQ\n", "Can't open file A.TXT\r\n"},
        TwoSpellingsCase{"EncryptKey", "E\nkeys/x.key\na.txt\nOUT.ENC\nQ\n", "Can't open file KEYS/X.KEY\r\n"},
        TwoSpellingsCase{"DecryptInput", "D\nb.qv\nY\nY\nQ\n", "Can't open file B.QV\r\n"}),
    [](const testing::TestParamInfo<TwoSpellingsCase>& info) { return std::string(info.param.name); });

// The folder a received file is decrypted in is dir/work; dir itself and dir/abs sit outside it.
// Inside it: a real folder docs, the hidden folders .ssh and docs/.git, and links to folders:
// outside (to dir/abs), inside (to docs) and docs/up (to work itself).
class ReceivedName : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(mkdir((dir / "work").c_str(), 0777), 0);
    ASSERT_EQ(mkdir((dir / "work/docs").c_str(), 0777), 0);
    ASSERT_EQ(mkdir((dir / "abs").c_str(), 0777), 0);
    ASSERT_EQ(mkdir((dir / "work/.ssh").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((dir / "work/docs/.git").c_str(), 0777), 0);
    ASSERT_EQ(symlink((dir / "abs").c_str(), (dir / "work/outside").c_str()), 0);
    ASSERT_EQ(symlink("docs", (dir / "work/inside").c_str()), 0);
    ASSERT_EQ(symlink("..", (dir / "work/docs/up").c_str()), 0);
    TestSupport::WriteFile(dir / "work/K.KDY", GmpFormat::KeyFileText(key.n, 'd', key.d));
  }

  // Writes the received file, decrypts it in dir/work with the answers and returns the screen,
  // having checked that every file below dir but the one at landing is as it was before.
  std::string Receive(const std::string& storedName, const std::string& keyName,
                      const std::string& answers, const std::string& landing) {
    TestSupport::WriteFile(dir / "work/IN.QV",
                           GmpFormat::Encode(key, keyName, GmpFormat::StreamHead(storedName, data), [] { return 0; }));
    const std::set<std::string> before = Files(dir);
    const auto run = TestSupport::RunProgram(TestSupport::SeededProgramPath(), {}, answers,
                                             TestSupport::Seeded(Session::kSeed, dir / "work"));
    EXPECT_EQ(run.exitStatus, 0) << run.screen;
    std::set<std::string> expected = before;
    expected.insert("work/" + landing);
    EXPECT_EQ(Files(dir), expected);
    EXPECT_TRUE(TestSupport::ReadFile(dir / ("work/" + landing)) == data) << landing;
    return run.screen;
  }

  const GmpFormat::Key& key = Session::KeyOf(7);
  const std::string data = Session::AwkwardBytes(30, 9);
  TestSupport::TempDir dir;
};

struct StoredNameCase {
  const char* label;
  std::string stored;    // "<dir>" stands for the absolute path of dir
  std::string proposed;  // what D proposes
  std::string landing;   // where the file lands below dir/work, answering Y (N and OUT.BIN
                         // when the proposal is empty: a Y to it names no file, which stops a
                         // script)
  friend void PrintTo(const StoredNameCase& c, std::ostream* os) { *os << c.label; }
};

class StoredName : public ReceivedName, public testing::WithParamInterface<StoredNameCase> {
 protected:
  std::string Absolute(std::string name) const {
    const std::size_t at = name.find("<dir>");
    return at == std::string::npos ? name : name.replace(at, 5, dir.path());
  }
};

// Answered Y without a look, as a script does: a relative name without ".." and without a hidden
// part, whose folders are real folders here, stays as stored; anything else comes to the current
// folder under its last component without its leading dots, and the proposal shows the name that
// is used. Nothing lands outside dir/work, in a hidden folder, or under a hidden name.
TEST_P(StoredName, IsProposedInTheCurrentFolder) {
  const StoredNameCase& c = GetParam();
  const std::string stored = Absolute(c.stored);
  ASSERT_LE(stored.size(), 64u) << "the temporary folder's path is too long for a stored name";
  const std::string answers = "D\nIN.QV\nY\n" + std::string(c.proposed.empty() ? "N\nOUT.BIN\n" : "Y\n") + "Q\n";
  const std::string screen = Receive(stored, "K.KEY", answers, c.landing);
  EXPECT_NE(screen.find("\r\nUse " + c.proposed + " for decrypted file? " + (c.proposed.empty() ? "N" : "Y") + "\r\n"),
            std::string::npos)
      << screen;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Names, StoredName,
    testing::Values(
        StoredNameCase{"Plain", "LETTER.TXT", "LETTER.TXT", "LETTER.TXT"},
        StoredNameCase{"InAFolder", "docs/letter.txt", "docs/letter.txt", "docs/letter.txt"},
        StoredNameCase{"FolderInAnotherCase", "DOCS/letter.txt", "DOCS/letter.txt", "docs/letter.txt"},
        StoredNameCase{"InTheCurrentFolder", "./letter.txt", "letter.txt", "letter.txt"},
        StoredNameCase{"DotInAFolder", "docs/./letter.txt", "letter.txt", "letter.txt"},
        StoredNameCase{"MissingFolder", "nodir/letter.txt", "letter.txt", "letter.txt"},
        StoredNameCase{"FileInPlaceOfAFolder", "K.KDY/letter.txt", "letter.txt", "letter.txt"},
        StoredNameCase{"HiddenFile", ".bashrc", "bashrc", "bashrc"},
        StoredNameCase{"HiddenFolder", ".ssh/authorized_keys", "authorized_keys", "authorized_keys"},
        StoredNameCase{"HiddenFileInAFolder", "docs/.profile", "profile", "profile"},
        StoredNameCase{"HiddenFolderInAFolder", "docs/.git/config", "config", "config"},
        StoredNameCase{"LinkToAFolderOutside", "outside/evil.txt", "evil.txt", "evil.txt"},
        StoredNameCase{"LinkToAFolderInside", "inside/letter.txt", "letter.txt", "letter.txt"},
        StoredNameCase{"LinkInAFolder", "docs/up/letter.txt", "letter.txt", "letter.txt"},
        StoredNameCase{"OnlyDots", "...", "", "OUT.BIN"},
        StoredNameCase{"EndsInASlash", "docs/", "", "OUT.BIN"},
        StoredNameCase{"Absolute", "<dir>/abs/letter.txt", "letter.txt", "letter.txt"},
        StoredNameCase{"AbsoluteFolderOfThisOne", "<dir>/work/docs/letter.txt", "letter.txt", "letter.txt"},
        StoredNameCase{"Parent", "../letter.txt", "letter.txt", "letter.txt"},
        StoredNameCase{"TwoUp", "../../.bashrc", "bashrc", "bashrc"},
        StoredNameCase{"UpInTheMiddle", "docs/../../abs/letter.txt", "letter.txt", "letter.txt"},
        StoredNameCase{"DriveAndBackslashes", "C:\\DOCS\\LETTER.TXT", "LETTER.TXT", "LETTER.TXT"},
        StoredNameCase{"DriveOnly", "C:LETTER.TXT", "LETTER.TXT", "LETTER.TXT"},
        StoredNameCase{"LowerCaseDriveOnly", "c:letter.txt", "letter.txt", "letter.txt"},
        StoredNameCase{"DriveAndSlashes", "c:/docs/letter.txt", "letter.txt", "letter.txt"},
        StoredNameCase{"Backslashes", "docs\\letter.txt", "letter.txt", "letter.txt"},
        StoredNameCase{"NetworkShare", "\\\\SERVER\\SHARE\\LETTER.TXT", "LETTER.TXT", "LETTER.TXT"},
        StoredNameCase{"OnlyTheParent", "..", "", "OUT.BIN"},
        StoredNameCase{"EndsInTheParent", "docs/..", "", "OUT.BIN"},
        StoredNameCase{"TheRoot", "/", "", "OUT.BIN"},
        StoredNameCase{"ADrive", "C:", "", "OUT.BIN"}),
    [](const testing::TestParamInfo<StoredNameCase>& info) { return std::string(info.param.label); });
// clang-format on

struct KeyNameCase {
  const char* label;
  std::string header;    // the key name the header holds
  std::string proposed;  // the decryption key D proposes
  friend void PrintTo(const KeyNameCase& c, std::ostream* os) { *os << c.label; }
};

class StoredKeyName : public ReceivedName, public testing::WithParamInterface<KeyNameCase> {};

// The key proposed from the header follows the same rule, and the file it names is the one read.
TEST_P(StoredKeyName, IsProposedInTheCurrentFolder) {
  const KeyNameCase& c = GetParam();
  std::filesystem::rename(dir / "work/K.KDY", dir / ("work/" + c.proposed));
  const std::string screen = Receive("LETTER.TXT", c.header, "D\nIN.QV\nY\nY\nQ\n", "LETTER.TXT");
  EXPECT_NE(screen.find("\r\nUse " + c.proposed + " for decryption key? Y\r\n"), std::string::npos) << screen;
}

INSTANTIATE_TEST_SUITE_P(
    Names, StoredKeyName,
    testing::Values(KeyNameCase{"Plain", "MY.KEY", "MY.KDY"},
                    KeyNameCase{"InAFolder", "docs/MY.KEY", "docs/MY.KDY"},
                    KeyNameCase{"Parent", "../MY.KEY", "MY.KDY"},
                    KeyNameCase{"Absolute", "/etc/MY.KEY", "MY.KDY"},
                    KeyNameCase{"MissingFolder", "keys/MY.KEY", "MY.KDY"},
                    KeyNameCase{"HiddenFolder", ".ssh/MY.KEY", "MY.KDY"},
                    KeyNameCase{"HiddenFile", ".MY.KEY", "MY.KDY"},
                    KeyNameCase{"LinkToAFolderOutside", "outside/MY.KEY", "MY.KDY"},
                    KeyNameCase{"DriveAndBackslashes", "C:\\KEYS\\MY.KEY", "MY.KDY"},
                    KeyNameCase{"LowerCaseDrive", "c:my.key", "my.kdy"}),
    [](const testing::TestParamInfo<KeyNameCase>& info) { return std::string(info.param.label); });

// An empty proposal names no file: a script's Y to it stops the run, which would otherwise take
// the script's next answer for a name.
TEST_F(ReceivedName, AYToAnEmptyProposalStopsAScript) {
  TestSupport::WriteFile(dir / "work/IN.QV",
                         GmpFormat::Encode(key, "K.KEY", GmpFormat::StreamHead("...", data), [] { return 0; }));
  const std::set<std::string> before = Files(dir);
  const auto run = TestSupport::RunProgram(TestSupport::SeededProgramPath(), {}, "D\nIN.QV\nY\nY\nQ\n",
                                           TestSupport::Seeded(Session::kSeed, dir / "work"));
  EXPECT_EQ(run.exitStatus, 1) << run.screen;
  EXPECT_TRUE(Session::EndsWith(run.screen, "Use  for decrypted file? Y\r\n" +
                                                Session::StoppedBecause("no file name to decrypt to")))
      << run.screen;
  EXPECT_EQ(Files(dir), before);
}

struct ShownNameCase {
  const char* label;
  std::string stored;  // the stored name, or the header's key name ending in .KEY
  std::string utf8;    // what is proposed and used in a UTF-8 locale
  std::string other;   // and in the C locale
  friend void PrintTo(const ShownNameCase& c, std::ostream* os) { *os << c.label; }
};

class ShownName : public ReceivedName, public testing::WithParamInterface<std::tuple<ShownNameCase, bool>> {
 protected:
  std::string Run(const std::string& keyName, const std::string& storedName) {
    TestSupport::WriteFile(dir / "work/IN.QV",
                           GmpFormat::Encode(key, keyName, GmpFormat::StreamHead(storedName, data), [] { return 0; }));
    before_ = Files(dir);
    TestSupport::RunOptions options = TestSupport::Seeded(Session::kSeed, dir / "work");
    options.environment.push_back(std::get<1>(GetParam()) ? "LC_ALL=C.UTF-8" : "LC_ALL=C");
    const auto run = TestSupport::RunProgram(TestSupport::SeededProgramPath(), {}, "D\nIN.QV\nY\nY\nQ\n", options);
    EXPECT_EQ(run.exitStatus, 0) << run.screen;
    return run.screen;
  }
  const std::string& Expected() const {
    return std::get<1>(GetParam()) ? std::get<0>(GetParam()).utf8 : std::get<0>(GetParam()).other;
  }

  std::set<std::string> before_;
};

// A byte of a received name that the screen would not show as itself, or would take for a
// control, is '_' in the proposal and in the name used, so that answering Y without a look writes
// the file the screen named, and the name drives no terminal; letters beyond ASCII stay.
TEST_P(ShownName, IsTheStoredNameAsTheScreenShowsIt) {
  const std::string screen = Run("K.KEY", std::get<0>(GetParam()).stored);
  EXPECT_NE(screen.find("\r\nUse " + Expected() + " for decrypted file? Y\r\n"), std::string::npos) << screen;
  EXPECT_TRUE(TestSupport::ReadFile(dir / ("work/" + Expected())) == data) << Expected();
  std::set<std::string> expected = before_;
  expected.insert("work/" + Expected());
  EXPECT_EQ(Files(dir), expected);
  // No C1 control of the names, raw or in UTF-8, reaches the screen.
  for (const char* control : {"\xc2\x9b", "\x9b" "2J", "\x80x"}) {
    EXPECT_EQ(screen.find(control), std::string::npos) << screen;
  }
}

// The key file named in the header is proposed the same way, and the file of that name is read.
TEST_P(ShownName, IsTheHeadersKeyNameAsTheScreenShowsIt) {
  const std::string& shown = Expected();
  std::filesystem::rename(dir / "work/K.KDY", dir / ("work/" + shown + ".KDY"));
  const std::string screen = Run(std::get<0>(GetParam()).stored + ".KEY", "LETTER.TXT");
  EXPECT_NE(screen.find("\r\nUse " + shown + ".KDY for decryption key? Y\r\n"), std::string::npos) << screen;
  EXPECT_TRUE(TestSupport::ReadFile(dir / "work/LETTER.TXT") == data);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Names, ShownName,
    testing::Combine(testing::Values(
        // CSI and a raw CSI, which would clear the screen and colour it.
        ShownNameCase{"C1ControlsInUtf8", "\xc2\x9b" "2J\xc2\x9b" "31mRED", "_2J_31mRED", "\xc2_2J\xc2_31mRED"},
        ShownNameCase{"RawC1Controls", "\x9b" "2J\x80x", "_2J_x", "_2J_x"},
        ShownNameCase{"InvalidUtf8", "A\xff\xfe" "B", "A__B", "A\xff\xfe" "B"},
        // An old file whose name is in a Latin-1 code page.
        ShownNameCase{"LegacyCodePage", "R\xe9sum\xe9", "R_sum_", "R\xe9sum\xe9"},
        ShownNameCase{"LettersBeyondAscii", "\xc3\xa9t\xc3\xa9 \xc5\x9bwiat", "\xc3\xa9t\xc3\xa9 \xc5\x9bwiat",
                      "\xc3\xa9t\xc3\xa9 \xc5_wiat"}),
        testing::Bool()),
    [](const testing::TestParamInfo<std::tuple<ShownNameCase, bool>>& info) {
      return std::string(std::get<0>(info.param).label) + (std::get<1>(info.param) ? "_Utf8" : "_CLocale");
    });
// clang-format on

// DEL is a control code like the others: a stored name or a header key name holding one cannot
// come from the encryptor, is never shown on the terminal (where it would erase the character
// before it) and never becomes a file.
TEST_F(ReceivedName, ANameHoldingDelIsRefused) {
  struct {
    std::string stored;
    std::string keyName;
    std::string screen;  // how the screen ends
  } const cases[] = {
      {"x7\x7f", "K.KEY", "Please wait...+Error: Probable wrong key\r\n"},
      {"LETTER.TXT", "K\x7f.KEY", "What file do you want to decrypt? IN.QV\r\nInput file is not encrypted or wrong version\r\n"},
  };
  for (const auto& c : cases) {
    TestSupport::WriteFile(dir / "work/IN.QV",
                           GmpFormat::Encode(key, c.keyName, GmpFormat::StreamHead(c.stored, data), [] { return 0; }));
    const std::set<std::string> before = Files(dir);
    const auto run = TestSupport::RunProgram(TestSupport::SeededProgramPath(), {}, "D\nIN.QV\nY\nY\nQ\n",
                                             TestSupport::Seeded(Session::kSeed, dir / "work"));
    EXPECT_EQ(run.exitStatus, 1) << run.screen;
    EXPECT_TRUE(Session::EndsWithStop(run.screen, c.screen)) << run.screen;
    EXPECT_EQ(run.screen.find('\x7f'), std::string::npos) << run.screen;
    EXPECT_EQ(Files(dir), before);
  }
}

}  // namespace
