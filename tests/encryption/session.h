// Running the program on files in a temporary directory with the answers of a dialogue piped in,
// and the keys and texts the encryption tests share.
#pragma once

#include <map>
#include <string>
#include <utility>

#include "oracle/gmp_format.h"
#include "oracle/some_bytes.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace Session {

// The start-up seed of every run, so the random filler of a run is known.
inline constexpr unsigned kSeed = 4242;

using TestSupport::kStopped;
using TestSupport::StoppedBecause;

// One key per digit count (and variant), made once per test program.
inline const GmpFormat::Key& KeyOf(int digits, unsigned long variant = 1) {
  static std::map<std::pair<int, unsigned long>, GmpFormat::Key> keys;
  const auto found = keys.find({digits, variant});
  if (found != keys.end()) return found->second;
  return keys.emplace(std::pair{digits, variant}, GmpFormat::MakeKey(digits, variant))
      .first->second;
}

// NAME.KEY with n and e, NAME.KDY with n and d.
inline void WriteKeyFiles(const TestSupport::TempDir& dir, const GmpFormat::Key& key,
                          const std::string& name = "K") {
  TestSupport::WriteFile(dir / (name + ".KEY"), GmpFormat::KeyFileText(key.n, 'e', key.e));
  TestSupport::WriteFile(dir / (name + ".KDY"), GmpFormat::KeyFileText(key.n, 'd', key.d));
}

inline TestSupport::RunResult Run(const TestSupport::TempDir& dir, const std::string& answers,
                                  unsigned seed = kSeed) {
  return TestSupport::RunProgram(TestSupport::SeededProgramPath(), {}, answers,
                                 TestSupport::Seeded(seed, dir.path()));
}

// As Run, the answers typed at a terminal: there a refused answer is asked for again.
inline TestSupport::RunResult RunTyped(const TestSupport::TempDir& dir, const std::string& answers,
                                       unsigned seed = kSeed) {
  return TestSupport::RunTyped(TestSupport::SeededProgramPath(), {}, answers,
                               TestSupport::Seeded(seed, dir.path()));
}

// Menu E with a key file, an input and an output that does not exist yet, then Q.
inline std::string EncryptAnswers(const std::string& key, const std::string& input,
                                  const std::string& output) {
  return "E\n" + key + "\n" + input + "\n" + output + "\nQ\n";
}

// Menu D taking the proposed key and the stored name, then Q.
inline std::string DecryptAnswers(const std::string& input) {
  return "D\n" + input + "\nY\nY\nQ\n";
}

// The screen from the first occurrence of start on; empty when it does not occur.
inline std::string ScreenFrom(const std::string& screen, const std::string& start) {
  const std::size_t at = screen.find(start);
  return at == std::string::npos ? std::string() : screen.substr(at);
}

inline bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Whether the text ends with before, then the stop: its notice, with or without one reason line
// in front of it. For stops whose reason these tests do not look at (the input ending at a
// question asked again after a failure).
inline bool EndsWithStop(const std::string& text, const std::string& before) {
  if (EndsWith(text, before + kStopped)) return true;
  if (!EndsWith(text, kStopped)) return false;
  const std::string head = text.substr(0, text.size() - kStopped.size());
  const std::size_t reason = head.rfind("quorvanel: ");
  return reason != std::string::npos && head.back() == '\n' &&
         head.find('\n', reason) == head.size() - 1 && EndsWith(head.substr(0, reason), before);
}

// Bytes of every value, with runs of 0x00, 0x1A and CR LF among them.
inline std::string AwkwardBytes(std::size_t size, unsigned seed) {
  std::string bytes = Oracle::SomeBytes(size, seed);
  const std::string marks[] = {std::string("\0\0\0", 3), "\x1A\x1A", "\r\n", "\r\n\x1A", "\n\r"};
  for (std::size_t at = 0, k = 0; at + 4 < size; at += 997, ++k) {
    const std::string& mark = marks[k % 5];
    bytes.replace(at, mark.size(), mark);
  }
  return bytes;
}

}  // namespace Session
