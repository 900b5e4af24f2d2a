// The + of E and D: on a terminal of a given width a + per block while the job fits on the line,
// else exactly the room left on it, on one line; through a pipe a + per block as always.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <tuple>
#include <vector>

#include "session.h"
#include "support/pty_session.h"

namespace {

constexpr unsigned short kWidth = 40;
const std::string kWait = "Please wait...";
const std::size_t kRoom = kWidth - kWait.size();

const GmpFormat::Key& Key() { return Session::KeyOf(20); }

// The signs right after each "Please wait..." on the screen, one entry per line.
std::vector<std::size_t> SignRuns(const std::string& screen) {
  std::vector<std::size_t> runs;
  for (std::size_t at = screen.find(kWait); at != std::string::npos; at = screen.find(kWait, at + 1)) {
    const std::size_t from = at + kWait.size();
    const std::size_t end = screen.find_first_not_of('+', from);
    runs.push_back((end == std::string::npos ? screen.size() : end) - from);
  }
  return runs;
}

std::size_t Total(const std::vector<std::size_t>& runs) {
  std::size_t total = 0;
  for (const std::size_t run : runs) total += run;
  return total;
}

// The program answered by words, at a terminal kWidth columns wide, seeded as Session::Run is.
// The terminal is left in its own settings then, which turn each line end's LF into CR LF: the
// screen is given back with the program's own line ends.
std::string RunAtTerminal(const TestSupport::TempDir& dir, const std::vector<std::string>& words) {
  TestSupport::PtySession session(TestSupport::SeededProgramPath(), words, dir.path(), TestSupport::Console::kTerminal,
                                  {"QUORVANEL_TEST_SEED=" + std::to_string(Session::kSeed)}, kWidth);
  EXPECT_TRUE(session.WaitForExit(60000)) << session.screen();
  EXPECT_EQ(session.exitStatus(), 0) << session.screen();
  std::string screen = session.screen();
  for (std::size_t at; (at = screen.find("\r\r\n")) != std::string::npos;) screen.erase(at, 1);
  return screen;
}

std::string RunThroughPipe(const TestSupport::TempDir& dir, const std::vector<std::string>& words) {
  TestSupport::RunOptions options = TestSupport::Seeded(Session::kSeed, dir.path());
  const TestSupport::RunResult run = TestSupport::RunProgram(TestSupport::SeededProgramPath(), words, "", options);
  EXPECT_EQ(run.exitStatus, 0) << run.screen;
  return run.screen;
}

// Data bytes for a job of about `blocks` blocks under the stored name BIG.BIN.
std::size_t BytesFor(std::size_t blocks) { return blocks * Key().PlainBlockSize() - 13; }

class ProgressLine : public testing::TestWithParam<std::size_t> {};

// E and D of the same file at the terminal and through a pipe: the same output bytes, the pipe a +
// per block, the terminal a + per block while they fit and else the room's worth exactly, the
// last closing its line ("Encrypt done" or "Decrypt done" on the next). D's signs before its
// output question count against the same room.
TEST_P(ProgressLine, FillsTheLineOnceAtATerminal) {
  const std::string data = Session::AwkwardBytes(BytesFor(GetParam()), 5);
  const std::size_t blocks = GmpFormat::BlockCount(Key(), std::string("BIG.BIN").size() + 6 + data.size());
  const std::size_t shown = std::min(blocks, kRoom);
  TestSupport::TempDir atTerminal;
  TestSupport::TempDir throughPipe;
  for (const auto* dir : {&atTerminal, &throughPipe}) {
    Session::WriteKeyFiles(*dir, Key());
    TestSupport::WriteFile(*dir / "BIG.BIN", data);
  }
  const std::vector<std::string> encrypt = {"e", "k.key", "big.bin", "big.qv", "q"};
  const std::string terminalE = RunAtTerminal(atTerminal, encrypt);
  const std::string pipeE = RunThroughPipe(throughPipe, encrypt);
  EXPECT_EQ(SignRuns(terminalE), std::vector<std::size_t>{shown});
  EXPECT_NE(terminalE.find(std::string(shown, '+') + "\r\nEncrypt done\r\n"), std::string::npos) << terminalE;
  EXPECT_EQ(SignRuns(pipeE), std::vector<std::size_t>{blocks});
  EXPECT_EQ(TestSupport::ReadFile(atTerminal / "BIG.QV"), TestSupport::ReadFile(throughPipe / "BIG.QV"));

  const std::vector<std::string> decrypt = {"d", "big.qv", "y", "y", "y", "q"};
  const std::string terminalD = RunAtTerminal(atTerminal, decrypt);
  const std::string pipeD = RunThroughPipe(throughPipe, decrypt);
  const std::vector<std::size_t> runs = SignRuns(terminalD);
  ASSERT_EQ(runs.size(), 2u) << terminalD;
  EXPECT_EQ(Total(runs), shown) << terminalD;
  EXPECT_NE(terminalD.find("+\r\nDecrypt done\r\n"), std::string::npos) << terminalD;
  EXPECT_EQ(Total(SignRuns(pipeD)), blocks);
  EXPECT_TRUE(TestSupport::ReadFile(atTerminal / "BIG.BIN") == data);
  EXPECT_TRUE(TestSupport::ReadFile(throughPipe / "BIG.BIN") == data);
}

// Blocks: fewer than the room, exactly the room, one more, and many times the room.
INSTANTIATE_TEST_SUITE_P(Jobs, ProgressLine, testing::Values(12, kRoom, kRoom + 1, 100 * kRoom),
                         [](const testing::TestParamInfo<std::size_t>& info) {
                           return "Blocks" + std::to_string(info.param);
                         });

// D held at its output question by a person who has not answered yet: the stored name's blocks
// are done, and their share of the line shows, not the whole line and not nothing.
TEST(ProgressLineAsTheJobGoes, ShowsTheShareDoneSoFar) {
  const std::string name = std::string(56, 'N') + ".BIN";
  TestSupport::TempDir dir;
  Session::WriteKeyFiles(dir, Key());
  TestSupport::WriteFile(dir / name, Session::AwkwardBytes(900, 6));
  ASSERT_EQ(Session::Run(dir, Session::EncryptAnswers("k.key", name, "big.qv")).exitStatus, 0);
  std::remove((dir / name).c_str());
  const std::size_t blocks = GmpFormat::BlockCount(Key(), name.size() + 6 + 900);
  // The question comes with the block that holds the name's closing 0, after the signs of the
  // blocks before it.
  const std::size_t nameBlocks = (name.size() + 1 + Key().PlainBlockSize() - 1) / Key().PlainBlockSize();
  const std::size_t due = (nameBlocks - 1) * kRoom / blocks;
  ASSERT_GT(due, 0u);
  ASSERT_LT(due, kRoom);

  TestSupport::PtySession session(TestSupport::ProgramPath(), {}, dir.path(), TestSupport::Console::kTerminal, {},
                                  kWidth);
  session.Send("D\rBIG.QV\rY\r");
  ASSERT_TRUE(session.WaitFor(" for decrypted file? ")) << session.screen();
  EXPECT_EQ(SignRuns(session.screen()), std::vector<std::size_t>{due}) << session.screen();
  session.Send("Y\rQ\r");
  ASSERT_TRUE(session.WaitForExit()) << session.screen();
  EXPECT_EQ(Total(SignRuns(session.screen())), kRoom) << session.screen();
}

}  // namespace
