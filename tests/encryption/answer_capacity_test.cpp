// Answers that do not fit their question, through the whole program: the menu answer (8
// characters), the key name (9) and a file name (65), each exactly full, one over, many over, and
// over with the next answer on the same line, typed on a pipe, on a terminal and given as
// command-line words. Nothing of one answer ever reaches the next question: what does not fit is
// refused (a bell on a terminal), a name that lost characters is never used (the question again at
// a terminal, a stop for a word or a piped line), and no file is created under a cut name or
// replaced without a typed Y.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "session.h"
#include "support/pty_session.h"

namespace {

const std::string kMenu = "\r\nQ)uit, G)enkey, E)ncrypt, or D)ecrypt? ";

enum class Question { kMenu, kKeyName, kFileName };
enum class Shape { kExactlyFull, kOneOver, kManyOver, kOverThenMore };
enum class Channel { kPipe, kTerminal, kWords };

struct QuestionCase {
  const char* name;
  std::size_t capacity;
  std::string prompt;
  std::vector<std::string> before;  // the answers that lead to the question
  std::string full;                 // an answer of exactly the capacity
  std::string spill;                // what would do harm if it reached the next question
  std::vector<std::string> after;   // the answers that follow
};

const QuestionCase& Of(Question q) {
  // The menu answer makes "What?"; a G that spilled over would start a key generation. A key name
  // losing "EY" would start an encryption at the menu. A file name losing "Y" would answer the
  // question whether to replace the existing file under the cut name.
  static const QuestionCase cases[] = {
      {"Menu", 8, kMenu, {}, "XXXXXXXX", "G", {"Q"}},
      {"KeyName", 9, "What is the name for this key? ", {"G", "7"}, "ABCDEFGHI", "EY", {"K", "Q"}},
      {"FileName", 65, "What file do you want to encrypt to? ", {"E", "P.KEY", "A.TXT"},
       std::string(65, 'B'), "Y", {"OUT.ENC", "Q"}},
  };
  return cases[static_cast<int>(q)];
}

const char* const kShapeNames[] = {"ExactlyFull", "OneOver", "ManyOver", "OverThenMore"};
const char* const kChannelNames[] = {"Pipe", "Terminal", "Words"};

using CapacityCase = std::tuple<Question, Shape, Channel>;

std::string CaseName(const testing::TestParamInfo<CapacityCase>& info) {
  const auto& [question, shape, channel] = info.param;
  return std::string(Of(question).name) + "_" + kShapeNames[static_cast<int>(shape)] + "_" +
         kChannelNames[static_cast<int>(channel)];
}

std::set<std::string> Files(const TestSupport::TempDir& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

class AnswerCapacity : public testing::TestWithParam<CapacityCase> {
 protected:
  void SetUp() override {
    Session::WriteKeyFiles(dir_, Session::KeyOf(7), "P");
    TestSupport::WriteFile(dir_ / "A.TXT", "some text\n");
  }

  // The answers in turn, the one under test with what it has beyond the capacity: for
  // kOverThenMore the next answer follows on the same line (inside the same word, for words,
  // where every following answer is a word of its own again).
  std::vector<std::string> Answers(Shape shape) const {
    const QuestionCase& q = Of(std::get<0>(GetParam()));
    std::vector<std::string> answers = q.before;
    std::string spill;
    if (shape == Shape::kOneOver) spill = q.spill.substr(0, 1);
    if (shape == Shape::kManyOver) {
      while (spill.size() < 8) spill += q.spill;
    }
    if (shape == Shape::kOverThenMore) spill = q.spill + " " + q.after[0];
    answers.push_back(q.full + spill);
    const bool sameLine = shape == Shape::kOverThenMore && std::get<2>(GetParam()) != Channel::kWords;
    answers.insert(answers.end(), q.after.begin() + (sameLine ? 1 : 0), q.after.end());
    return answers;
  }

  // Runs the answers; returns the screen and sets the status.
  std::string Run(const std::vector<std::string>& answers, int& status) {
    const Channel channel = std::get<2>(GetParam());
    if (channel == Channel::kTerminal) {
      TestSupport::PtySession session(TestSupport::ProgramPath(), {}, dir_.path());
      EXPECT_TRUE(session.WaitFor("D)ecrypt? ")) << session.screen();
      std::string keys;
      for (const std::string& answer : answers) keys += answer + "\r";
      session.Send(keys);
      EXPECT_TRUE(session.WaitForExit(20000)) << session.screen();
      status = session.exitStatus();
      return session.screen();
    }
    TestSupport::RunOptions options;
    options.directory = dir_.path();
    options.timeoutSeconds = 20;
    std::string input;
    if (channel == Channel::kPipe) {
      for (const std::string& answer : answers) input += answer + "\n";
    } else {
      options.closeInput = true;
    }
    const auto run = TestSupport::RunProgram(TestSupport::ProgramPath(),
                                             channel == Channel::kWords ? answers : std::vector<std::string>{},
                                             input, options);
    EXPECT_FALSE(run.timedOut);
    status = run.exitStatus;
    return run.screen;
  }

  TestSupport::TempDir dir_;
};

TEST_P(AnswerCapacity, NothingSpillsIntoTheNextQuestion) {
  const auto& [question, shape, channel] = GetParam();
  const QuestionCase& q = Of(question);
  const bool fits = shape == Shape::kExactlyFull;
  const bool name = question != Question::kMenu;
  // The file under the cut name exists, so that a spilled Y would replace it.
  if (question == Question::kFileName && !fits) TestSupport::WriteFile(dir_ / q.full, "keep me");
  const auto before = Files(dir_);

  const std::vector<std::string> answers = Answers(shape);
  int status = -1;
  const std::string screen = Run(answers, status);

  // The echo is the answer up to its capacity; each refused key rings the bell on a terminal.
  const std::string& tested = answers[q.before.size()];
  std::size_t refused = 0;
  if (!fits) refused = (shape == Shape::kOverThenMore ? q.spill.size() : tested.size() - q.capacity);
  const std::string bells = channel == Channel::kTerminal ? std::string(refused, '\a') : "";
  EXPECT_NE(screen.find(q.prompt + q.full + bells + "\r\n"), std::string::npos) << screen;
  if (!fits) {
    EXPECT_EQ(screen.find(q.prompt + q.full + tested[q.capacity]), std::string::npos) << screen;
  }
  if (channel != Channel::kTerminal) {
    EXPECT_EQ(screen.find('\a'), std::string::npos) << screen;
  }

  const std::string tooLong = "Name too long (at most " + std::to_string(q.capacity) + " bytes; a letter beyond ASCII takes two or more)\r\n";
  std::set<std::string> expected = before;
  if (!name || fits) {
    EXPECT_EQ(status, 0) << screen;
    EXPECT_EQ(screen.find("Name too long"), std::string::npos) << screen;
  } else if (channel != Channel::kTerminal) {
    // Every later answer was written for a later question: the program stops before it opens
    // anything under the name.
    EXPECT_EQ(status, 1) << screen;
    EXPECT_TRUE(Session::EndsWith(screen, q.full + "\r\n" + tooLong +
                                              Session::StoppedBecause("name too long (at most " +
                                                                      std::to_string(q.capacity) +
                                                                      " bytes; a letter beyond ASCII takes two or more)")))
        << screen;
  } else {
    EXPECT_EQ(status, 0) << screen;
    EXPECT_NE(screen.find(q.full + bells + "\r\n" + tooLong), std::string::npos) << screen;
  }
  const bool askedAgain = name && !fits && channel == Channel::kTerminal;
  switch (question) {
    case Question::kMenu:
      EXPECT_NE(screen.find(q.full + bells + "\r\nWhat?\r\n" + kMenu + "Q\r\n"), std::string::npos)
          << screen;
      EXPECT_EQ(screen.find("How many digits"), std::string::npos) << screen;
      break;
    case Question::kKeyName:
      if (fits) expected.insert({"ABCDEFGHI.KEY", "ABCDEFGHI.KDY"});
      if (askedAgain) expected.insert({"K.KEY", "K.KDY"});
      EXPECT_EQ(screen.find("Enter full file names"), std::string::npos) << screen;
      break;
    case Question::kFileName:
      if (fits) expected.insert(q.full);
      if (askedAgain) expected.insert("OUT.ENC");
      EXPECT_EQ(screen.find("exists, delete?"), std::string::npos) << screen;
      if (!fits) {
        EXPECT_EQ(TestSupport::ReadFile(dir_ / q.full), "keep me");
      }
      break;
  }
  EXPECT_EQ(Files(dir_), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, AnswerCapacity,
    testing::Combine(testing::Values(Question::kMenu, Question::kKeyName, Question::kFileName),
                     testing::Values(Shape::kExactlyFull, Shape::kOneOver, Shape::kManyOver,
                                     Shape::kOverThenMore),
                     testing::Values(Channel::kPipe, Channel::kTerminal, Channel::kWords)),
    CaseName);

}  // namespace
