// Files the user may not read and directories the user may not write, as an unprivileged user
// (the tests run as root, who may do anything). Inputs that cannot be opened are asked for again at
// a terminal and stop a script, with the system's reason; an output that cannot be made stops
// encryption and makes decryption and key generation ask for another name (at a terminal). Files that may be read but not written are read, and replaced after a Y where
// their folder allows it. No other file changes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "fault_run.h"

namespace {

using TestSupport::TempDir;

struct PermissionCase {
  const char* name;
  std::string answers;
  int status;
  std::string expected;  // on the screen
  std::vector<std::string> outputs;
  bool typed = false;  // at a terminal
};

const std::string kData = Faults::SomeBytes(5000, 3);

const std::string kStop = Faults::kStopped;

class Unprivileged : public testing::TestWithParam<PermissionCase> {};

// K.KEY, K.KDY, IN.BIN and IN.QV belong to nobody; SECRET.BIN, SECRET.KDY and SECRET.QV are
// root's alone; RO/ is root's and closed to writing; DROP/ is root's, open to writing but not to
// reading.
TEST_P(Unprivileged, RefusesWhatTheUserMayNotTouch) {
  const PermissionCase& c = GetParam();
  TempDir dir;
  Faults::WriteKeyFiles(dir);
  TestSupport::WriteFile(dir / "IN.BIN", kData);
  TestSupport::WriteFile(dir / "IN.QV", Faults::EncryptedFile("STORED.BIN", kData));
  for (const char* name : {"K.KEY", "K.KDY", "IN.BIN", "IN.QV"}) {
    ASSERT_TRUE(Faults::GiveToNobody(dir / name)) << "no user nobody";
  }
  TestSupport::WriteFile(dir / "SECRET.BIN", kData);
  TestSupport::WriteFile(dir / "SECRET.KDY", TestSupport::ReadFile(dir / "K.KDY"));
  TestSupport::WriteFile(dir / "SECRET.QV", TestSupport::ReadFile(dir / "IN.QV"));
  for (const char* name : {"SECRET.BIN", "SECRET.KDY", "SECRET.QV"}) chmod((dir / name).c_str(), 0600);
  mkdir((dir / "RO").c_str(), 0555);
  mkdir((dir / "DROP").c_str(), 0700);
  chmod((dir / "DROP").c_str(), 0733);  // past the umask
  const auto before = Faults::Contents(dir.path());

  const auto run = c.typed ? Faults::RunAsNobodyTyped(dir.path(), c.answers)
                           : Faults::RunAsNobody(dir.path(), c.answers);

  EXPECT_EQ(run.exitStatus, c.status) << run.screen;
  EXPECT_NE(run.screen.find(c.expected), std::string::npos) << run.screen;
  const auto after = Faults::Contents(dir.path());
  EXPECT_EQ(Faults::Differences(before, after, c.outputs), std::vector<std::string>{});
  if (c.status == 0 && !c.outputs.empty() && c.outputs[0] == "OUT.BIN") {
    EXPECT_EQ(after.count("OUT.BIN") ? after.at("OUT.BIN") : "", kData);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, Unprivileged,
    testing::Values(
        PermissionCase{"EncryptUnreadableKey", "E\nSECRET.KDY\nK.KEY\nIN.BIN\nOUT.QV\n", 1,
                       "Can't open file SECRET.KDY\r\n" + TestSupport::StoppedBecause("SECRET.KDY: Permission denied"),
                       {}},
        PermissionCase{"EncryptUnreadableInput", "E\nK.KEY\nSECRET.BIN\nIN.BIN\nOUT.QV\n", 1,
                       "Can't open file SECRET.BIN\r\n" + TestSupport::StoppedBecause("SECRET.BIN: Permission denied"),
                       {}},
        PermissionCase{"EncryptUnreadableKeyAsksAgainAtATerminal", "E\nSECRET.KDY\nK.KEY\nSECRET.BIN\nIN.BIN\nOUT.QV\nQ\n", 0,
                       "Can't open file SECRET.KDY\r\nWhat key file do you want to use for encryption? K.KEY\r\n"
                       "What file do you want to encrypt? SECRET.BIN\r\nCan't open file SECRET.BIN\r\n"
                       "What file do you want to encrypt? IN.BIN\r\n",
                       {"OUT.QV"}, true},
        PermissionCase{"EncryptIntoClosedDirectory", "E\nK.KEY\nIN.BIN\nRO/OUT.QV\n", 1,
                       "What file do you want to encrypt to? RO/OUT.QV\r\nfile error: aborting\r\n" +
                           TestSupport::StoppedBecause("RO/OUT.QV: Permission denied"),
                       {}},
        // The folder cannot be opened to flush it: the file in it is flushed, and that is all
        // this user can have.
        PermissionCase{"EncryptIntoWriteOnlyFolder", "E\nK.KEY\nIN.BIN\nDROP/OUT.QV\nQ\n", 0,
                       "\r\nEncrypt done\r\n", {"DROP/OUT.QV"}},
        PermissionCase{"DecryptUnreadableInput", "D\nSECRET.QV\nIN.QV\nY\nY\n", 1,
                       "Can't open file SECRET.QV\r\n" + TestSupport::StoppedBecause("SECRET.QV: Permission denied"),
                       {}},
        PermissionCase{"DecryptUnreadableKey", "D\nIN.QV\nN\nSECRET.KDY\nK.KDY\nY\n", 1,
                       "Can't open file SECRET.KDY\r\n" + TestSupport::StoppedBecause("SECRET.KDY: Permission denied"),
                       {}},
        PermissionCase{"DecryptIntoClosedDirectoryStopsAScript", "D\nIN.QV\nY\nN\nRO/OUT.BIN\nOUT.BIN\nQ\n", 1,
                       "What file do you want to decrypt to? RO/OUT.BIN\r\nCan't create file RO/OUT.BIN\r\n" +
                           TestSupport::StoppedBecause("RO/OUT.BIN: Permission denied"),
                       {}},
        PermissionCase{"DecryptIntoClosedDirectoryAsksAgain", "D\nIN.QV\nY\nN\nRO/OUT.BIN\nOUT.BIN\nQ\n", 0,
                       "What file do you want to decrypt to? RO/OUT.BIN\r\nCan't create file RO/OUT.BIN\r\n"
                       "quorvanel: RO/OUT.BIN: Permission denied\r\n"
                       "What file do you want to decrypt to? OUT.BIN\r\nPlease wait...",
                       {"OUT.BIN"}, true},
        PermissionCase{"KeysIntoClosedDirectoryStopAScript", "G\n7\nRO/NEW\nNEW\nQ\n", 1,
                       "Error: Can't open RO/NEW.KEY\r\n" + TestSupport::StoppedBecause("RO/NEW.KEY: Permission denied"),
                       {}},
        PermissionCase{"KeysIntoClosedDirectoryAskAgain", "G\n7\nRO/NEW\nNEW\nQ\n", 0,
                       "Error: Can't open RO/NEW.KEY\r\nError: Can't open RO/NEW.KDY\r\n",
                       {"NEW.KEY", "NEW.KDY"}, true}),
    [](const testing::TestParamInfo<PermissionCase>& info) { return std::string(info.param.name); });

struct ReadOnlyCase {
  const char* name;
  std::string answers;
  int status;
  std::string expected;              // on the screen
  std::string written;               // the file that receives the result, if any
  std::vector<std::string> changed;  // files there before that change
  std::vector<std::string> keyFiles; // key files that appear (typed at a terminal: the key name
                                     // is asked for again)
  friend void PrintTo(const ReadOnlyCase& c, std::ostream* os) { *os << c.name; }
};

class ReadOnlyFiles : public testing::TestWithParam<ReadOnlyCase> {};

// A file that may be read but not written is used like any other: K.KEY and K.KDY are nobody's,
// mode 0400; IN.BIN, IN.QV and OLD.QV are root's, mode 0444, in the test's folder, which anyone
// may write to; RO/ is root's, closed to writing, and holds RO/OLD.QV, mode 0444. Replacing OLD.QV
// after a Y works; replacing RO/OLD.QV cannot, and stops with the file unchanged.
TEST_P(ReadOnlyFiles, AreReadAndReplacedWhereTheFolderAllows) {
  const ReadOnlyCase& c = GetParam();
  TempDir dir;
  Faults::WriteKeyFiles(dir);
  for (const char* name : {"K.KEY", "K.KDY"}) {
    ASSERT_TRUE(Faults::GiveToNobody(dir / name)) << "no user nobody";
    chmod((dir / name).c_str(), 0400);
  }
  TestSupport::WriteFile(dir / "IN.BIN", kData);
  TestSupport::WriteFile(dir / "IN.QV", Faults::EncryptedFile("STORED.BIN", kData));
  TestSupport::WriteFile(dir / "OLD.QV", "old");
  mkdir((dir / "RO").c_str(), 0777);
  TestSupport::WriteFile(dir / "RO/OLD.QV", "old");
  for (const char* name : {"IN.BIN", "IN.QV", "OLD.QV", "RO/OLD.QV"}) chmod((dir / name).c_str(), 0444);
  chmod((dir / "RO").c_str(), 0555);
  const auto before = Faults::Contents(dir.path());

  const auto run = c.keyFiles.empty() ? Faults::RunAsNobody(dir.path(), c.answers)
                                      : Faults::RunAsNobodyTyped(dir.path(), c.answers);

  EXPECT_EQ(run.exitStatus, c.status) << run.screen;
  EXPECT_NE(run.screen.find(c.expected), std::string::npos) << run.screen;
  const auto after = Faults::Contents(dir.path());
  std::vector<std::string> appeared = c.keyFiles;
  appeared.push_back(c.written);
  EXPECT_EQ(Faults::Differences(before, after, appeared), c.changed);
  if (c.written.empty()) return;
  const std::string result = after.count(c.written) ? after.at(c.written) : "";
  if (c.answers[0] == 'E') {
    const GmpFormat::Decoded decoded = GmpFormat::Decode(Faults::TestKey(), result);
    EXPECT_EQ(decoded.name, "IN.BIN");
    EXPECT_TRUE(decoded.data == kData);
  } else {
    EXPECT_TRUE(result == kData);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, ReadOnlyFiles,
    testing::Values(
        ReadOnlyCase{"EncryptWithReadOnlyKeyAndInput", "E\nK.KEY\nIN.BIN\nOUT.QV\nQ\n", 0,
                     "What file do you want to encrypt to? OUT.QV\r\nPlease wait...", "OUT.QV", {}, {}},
        ReadOnlyCase{"DecryptWithReadOnlyKeyAndInput", "D\nIN.QV\nY\nY\nQ\n", 0,
                     "Use STORED.BIN for decrypted file? Y\r\nPlease wait...", "STORED.BIN", {}, {}},
        ReadOnlyCase{"EncryptReplacesReadOnlyOutput", "E\nK.KEY\nIN.BIN\nOLD.QV\nY\nQ\n", 0,
                     "OLD.QV exists, delete? (Y/N) Y\r\nPlease wait...", "OLD.QV", {"OLD.QV"}, {}},
        ReadOnlyCase{"DecryptReplacesReadOnlyOutput", "D\nIN.QV\nY\nN\nOLD.QV\nY\nQ\n", 0,
                     "OLD.QV exists, delete? (Y/N) Y\r\nPlease wait...", "OLD.QV", {"OLD.QV"}, {}},
        ReadOnlyCase{"EncryptCannotReplaceInReadOnlyFolder", "E\nK.KEY\nIN.BIN\nRO/OLD.QV\nY\nQ\n", 1,
                     "RO/OLD.QV exists, delete? (Y/N) Y\r\nfile error: aborting\r\n"
                     "quorvanel: RO/OLD.QV: Permission denied\n" + kStop, "", {}, {}},
        ReadOnlyCase{"DecryptCannotReplaceInReadOnlyFolder", "D\nIN.QV\nY\nN\nRO/OLD.QV\nY\nQ\n", 1,
                     "RO/OLD.QV exists, delete? (Y/N) Y\r\nfile error: aborting\r\n"
                     "quorvanel: RO/OLD.QV: Permission denied\n" + kStop, "", {}, {}},
        ReadOnlyCase{"KeysRefuseReadOnlyExistingFiles", "G\n7\nK\nNEW\nQ\n", 0,
                     "Error: K.KEY exists.\r\nError: K.KDY exists.\r\n", "", {}, {"NEW.KEY", "NEW.KDY"}}),
    [](const testing::TestParamInfo<ReadOnlyCase>& info) { return std::string(info.param.name); });

}  // namespace
