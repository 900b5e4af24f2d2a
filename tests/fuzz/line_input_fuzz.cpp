// The line editor and the number input on arbitrary keystroke streams from a pipe. Every answer
// must be what the editing rules make of the keys (a full answer refusing what does not fit, and
// saying so), and the end of the keys or a Ctrl-C must stop the program, never hang it or read
// past the buffer.
//
// Input: byte 0 chooses, bit by bit, line answer or number for the reads in turn; byte 1 the line
// buffer's capacity (1 to 65); the rest are the keys.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "shell/cardinal_io.h"
#include "shell/line_io.h"
#include "shell/terminal.h"

namespace {

constexpr char kFill = 0x55;

// Keys as the console delivers them from a pipe: CR, LF and CR LF are each one Enter, and keys that
// end in the middle of an answer get an Enter after them.
class KeyModel {
 public:
  explicit KeyModel(const std::string& keys) : keys_(keys) {}

  // False when the keys have run out or a Ctrl-C came: the program stops there.
  bool Get(char& c) {
    if (ungot_) {
      ungot_ = false;
      c = ungotChar_;
      return true;
    }
    for (;;) {
      if (at_ == keys_.size()) {
        if (!open_) return false;
        open_ = false;
        c = Shell::kEndOfLine;
        return true;
      }
      const char b = keys_[at_++];
      if (b == '\n' && afterReturn_) {
        afterReturn_ = false;
        continue;
      }
      afterReturn_ = b == '\r';
      if (b != Shell::kBackspace) open_ = static_cast<unsigned char>(b) > ' ';
      c = b == '\r' || b == '\n' ? Shell::kEndOfLine : b;
      return c != 0x03;
    }
  }

  void Unget(char c) {
    ungot_ = true;
    ungotChar_ = c;
  }

 private:
  const std::string& keys_;
  std::size_t at_ = 0;
  bool afterReturn_ = false;
  bool open_ = false;  // an answer's character came, and no key that ends it yet
  bool ungot_ = false;
  char ungotChar_ = 0;
};

// The answer ends only at its ending key; a character that finds the buffer full is refused, and
// the answer then says so, unless a Backspace came after it.
bool ModelLine(KeyModel& keys, std::string& buffer, bool& cut) {
  std::size_t i = 0;
  cut = false;
  for (;;) {
    char c;
    if (!keys.Get(c)) return false;
    if (c == Shell::kBackspace) {
      if (i > 0) --i;
      cut = false;
      continue;
    }
    if (static_cast<unsigned char>(c) <= ' ') {
      if (i < buffer.size()) buffer[i] = 0;
      return true;
    }
    if (i == buffer.size()) {
      cut = true;
      continue;
    }
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    buffer[i++] = c;
  }
}

bool ModelNumber(KeyModel& keys, std::uint32_t& value) {
  value = 0;
  int digits = 0;
  for (;;) {
    char c;
    if (!keys.Get(c)) return false;
    if (c >= '0' && c <= '9') {
      const std::uint32_t next = value * 10 + static_cast<std::uint32_t>(c - '0');
      if (next <= 0xFFFF) {
        value = next;
        ++digits;
      }
    } else if (c == Shell::kBackspace || c == Shell::kErase) {
      if (digits > 0) {
        value /= 10;
        --digits;
      }
    } else if (c == Shell::kEscape || ((c == Shell::kEndOfLine || c == ' ') && digits > 0)) {
      keys.Unget(c);
      return true;
    }
  }
}

bool NumberRead(std::uint8_t pattern, std::size_t read) { return (pattern >> (read % 8)) & 1; }

// After a number its ending key is read on its own, as the key generation dialogue does.
std::vector<std::string> Expected(std::uint8_t pattern, std::size_t capacity, const std::string& keys) {
  KeyModel model(keys);
  std::vector<std::string> answers;
  for (std::size_t read = 0;; ++read) {
    if (NumberRead(pattern, read)) {
      std::uint32_t value;
      char ending;
      if (!ModelNumber(model, value)) return answers;
      answers.push_back(std::to_string(value));
      if (!model.Get(ending)) return answers;
      answers.push_back(std::string(1, ending));
    } else {
      std::string buffer(capacity, kFill);
      bool cut = false;
      if (!ModelLine(model, buffer, cut)) return answers;
      answers.push_back(buffer + (cut ? "/cut" : "/whole"));
    }
  }
}

std::vector<std::string> answers;

void ReadAll(std::uint8_t pattern, std::size_t capacity) {
  for (std::size_t read = 0;; ++read) {
    if (NumberRead(pattern, read)) {
      answers.push_back(std::to_string(Shell::ConsoleGetNumber()));
      answers.push_back(std::string(1, Shell::ConsoleGetChar()));
    } else {
      std::vector<char> buffer(capacity, kFill);
      const Shell::LineFit fit = Shell::ReadLine(buffer);
      if (fit.controlCode || fit.fromWord) FuzzSupport::Fail("word refusals without words");
      answers.push_back(std::string(buffer.begin(), buffer.end()) + (fit.tooLong ? "/cut" : "/whole"));
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FuzzSupport::Setup();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::uint8_t pattern = data[0];
  const std::size_t capacity = 1 + data[1] % 65;
  const std::string keys(reinterpret_cast<const char*>(data + 2), size - 2);
  answers.clear();
  FuzzSupport::StartConsole(keys);
  FuzzSupport::Stopped stop;
  FuzzSupport::RunUntilStop([&] { ReadAll(pattern, capacity); }, stop);
  if (stop.halt) FuzzSupport::Fail("halted");
  if (answers != Expected(pattern, capacity, keys)) FuzzSupport::Fail("answers differ from the keys");
  return 0;
}
