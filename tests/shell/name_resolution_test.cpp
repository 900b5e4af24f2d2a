// Typed names against a real directory tree: which spelling each component gets, and when a
// component is left as typed.
#include "shell/name_resolution.h"

#include <pwd.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace {

using Shell::NameMatch;

// Resolves typed names against a small tree on the real disk and checks both the reported match
// and the spelling left in the caller's buffer. For each case the fixture builds the tree in its
// own temporary directory and makes that the working directory, so relative names start there. The
// test body expands the case's marker, hands over a buffer ending in 0, and reads the answer from
// that same buffer. A separate test at the end repeats the lookup in a child process without read
// permission on the directory.
struct ResolveCase {
  const char* name;
  std::string typed;     // a leading "@" stands for the tree's absolute path, "^" for it in capitals
  // Goes through the same marker expansion as typed: "^/MIXED/SUB" expecting "@/Mixed/Sub" means
  // the folders above the tree get their real spelling back too.
  std::string expected;
  NameMatch match;
  friend void PrintTo(const ResolveCase& c, std::ostream* os) { *os << c.name; }
};

// docs/notes.txt, docs/README.md beside docs/readme.md, docs/Report.txt beside docs/REPORT.txt,
// Mixed/Sub/File.Txt, data/x beside Data/x, a file named café.txt in UTF-8, and az.txt, whose
// letters stand at both ends of the alphabet.
class NameResolution : public testing::TestWithParam<ResolveCase> {
 protected:
  // Parents come before their contents, as mkdir makes one level only. The tree needs a file
  // system that tells case apart: otherwise data and Data would be one folder and the ambiguous
  // cases would have a single match.
  void SetUp() override {
    for (const char* d : {"docs", "Mixed", "Mixed/Sub", "data", "Data"}) mkdir((dir_ / d).c_str(), 0777);
    for (const char* f : {"docs/notes.txt", "docs/README.md", "docs/readme.md", "docs/Report.txt",
                          "docs/REPORT.txt", "Mixed/Sub/File.Txt", "data/x", "Data/x",
                          "caf\xc3\xa9.txt", "az.txt"}) {
      TestSupport::WriteFile(dir_ / f, f);
    }
    // getcwd returns the buffer it was given, or null on failure, so comparing pointers is the
    // success check.
    ASSERT_EQ(getcwd(saved_, sizeof saved_), saved_);
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
  }
  // The working directory belongs to the whole process, so it is put back before dir_ is destroyed
  // and the next case starts.
  void TearDown() override { ASSERT_EQ(chdir(saved_), 0); }

  std::string Absolute(std::string text) const {
    std::string capitals = dir_.path();
    // Only a to z change, by 32 ('d' 100 becomes 'D' 68); other bytes of the path stay.
    for (char& ch : capitals) ch = ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 32) : ch;
    if (!text.empty() && text[0] == '@') text.replace(0, 1, dir_.path());
    if (!text.empty() && text[0] == '^') text.replace(0, 1, capitals);
    return text;
  }

  TestSupport::TempDir dir_;
  char saved_[4096] = {};
};

TEST_P(NameResolution, SpellsEachComponentAsTheDiskDoes) {
  const ResolveCase& c = GetParam();
  const std::string typed = Absolute(c.typed);
  std::vector<char> path(typed.begin(), typed.end());
  // The 0 is part of the buffer handed over, so even the empty name arrives as one byte.
  path.push_back(0);
  EXPECT_EQ(Shell::ResolveName(path), c.match);
  EXPECT_EQ(std::string(path.data()), Absolute(c.expected));
  EXPECT_EQ(path.size(), typed.size() + 1);
}

// An ambiguous or missing component stays as typed, and so does all after it: DATA/X keeps its X
// although both folders hold x, while DOCS/README.MD still gets docs.
INSTANTIATE_TEST_SUITE_P(
    Tree, NameResolution,
    testing::Values(
        ResolveCase{"ExactName", "docs/notes.txt", "docs/notes.txt", NameMatch::kFound},
        ResolveCase{"UniqueVariant", "DOCS/NOTES.TXT", "docs/notes.txt", NameMatch::kFound},
        ResolveCase{"BothEndsOfTheAlphabet", "AZ.TXT", "az.txt", NameMatch::kFound},
        ResolveCase{"BothEndsOfTheAlphabetMixed", "aZ.tXT", "az.txt", NameMatch::kFound},
        ResolveCase{"ExactBeatsVariantCapitals", "DOCS/README.md", "docs/README.md", NameMatch::kFound},
        ResolveCase{"ExactBeatsVariantSmall", "DOCS/readme.md", "docs/readme.md", NameMatch::kFound},
        ResolveCase{"TwoVariantsNoExact", "DOCS/README.MD", "docs/README.MD", NameMatch::kAmbiguous},
        ResolveCase{"TwoVariantsOfDirectory", "DATA/X", "DATA/X", NameMatch::kAmbiguous},
        ResolveCase{"MissingLastName", "DOCS/NONE.TXT", "docs/NONE.TXT", NameMatch::kMissing},
        ResolveCase{"MissingDirectoryRestAsTyped", "NODIR/NOTES.TXT", "NODIR/NOTES.TXT", NameMatch::kMissing},
        ResolveCase{"FileUsedAsDirectory", "DOCS/NOTES.TXT/X", "docs/notes.txt/X", NameMatch::kMissing},
        ResolveCase{"MixedCaseDirectories", "MIXED/SUB/FILE.TXT", "Mixed/Sub/File.Txt", NameMatch::kFound},
        ResolveCase{"TrailingSlash", "mixed/sub/", "Mixed/Sub/", NameMatch::kFound},
        ResolveCase{"DotsStay", "./DOCS/../MIXED/./SUB/FILE.TXT", "./docs/../Mixed/./Sub/File.Txt", NameMatch::kFound},
        ResolveCase{"DotDotFromTheTree", "DOCS/../../" , "docs/../../", NameMatch::kFound},
        ResolveCase{"DoubledSlash", "DOCS//NOTES.TXT", "docs//notes.txt", NameMatch::kFound},
        ResolveCase{"Absolute", "@/DOCS/NOTES.TXT", "@/docs/notes.txt", NameMatch::kFound},
        ResolveCase{"AbsoluteAllCapitals", "^/MIXED/SUB", "@/Mixed/Sub", NameMatch::kFound},
        ResolveCase{"BytesAboveAsciiExact", "CAF\xc3\xa9.TXT", "caf\xc3\xa9.txt", NameMatch::kFound},
        ResolveCase{"BytesAboveAsciiNotFolded", "CAF\xc3\x89.TXT", "CAF\xc3\x89.TXT", NameMatch::kMissing},
        ResolveCase{"Empty", "", "", NameMatch::kFound}),
    [](const testing::TestParamInfo<ResolveCase>& info) { return info.param.name; });

// A directory is read only for a name that is not there exactly: one that may be searched but not
// read still gives its exact names, and no variants.
TEST(NameResolutionUnreadable, ExactNamesNeedNoReading) {
  TestSupport::TempDir dir;
  const std::string locked = dir / "locked";
  ASSERT_EQ(mkdir(locked.c_str(), 0777), 0);
  TestSupport::WriteFile(locked + "/inner.txt", "x");
  // Others may search but not list: the owner keeps 7, and the child, as nobody, gets 1.
  ASSERT_EQ(chmod(locked.c_str(), 0711), 0);
  // Root ignores permission bits, and giving up root cannot be undone, so a child does it and the
  // test process keeps its rights.
  const pid_t pid = fork();
  if (pid == 0) {
    const passwd* nobody = getpwnam("nobody");
    // The user goes last: after setuid the process may no longer change its groups.
    if (nobody == nullptr || setgroups(0, nullptr) != 0 || setgid(nobody->pw_gid) != 0 ||
        setuid(nobody->pw_uid) != 0) {
      _exit(99);
    }
    std::string exact = locked + "/inner.txt";
    std::string variant = locked + "/INNER.TXT";
    const std::string variantAsTyped = variant;
    // The length takes in the string's own closing 0, which the resolver expects within the span.
    if (Shell::ResolveName(std::span<char>(exact.data(), exact.size() + 1)) != NameMatch::kFound) _exit(1);
    if (Shell::ResolveName(std::span<char>(variant.data(), variant.size() + 1)) != NameMatch::kMissing) _exit(2);
    // Each exit code names the check that failed, and _exit leaves without running the destructors
    // copied from the parent, so the child does not clean up dir.
    _exit(variant == variantAsTyped ? 0 : 3);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
