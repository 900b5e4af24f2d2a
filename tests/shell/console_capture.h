// Runs console code inside the test: standard input becomes a pipe holding the given keys, standard
// output a temporary file, and the console services start afresh on them (with the given words as
// the command line). Both descriptors are put back afterwards.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/console_output.h"
#include "shell/terminal.h"

namespace TestSupport {

class ConsoleCapture {
 public:
  // keepOpen leaves the pipe's writing end open, so that the input has not ended but has nothing
  // more waiting.
  explicit ConsoleCapture(std::string_view keys, std::vector<std::string> words = {},
                          bool keepOpen = false)
      : words_(std::move(words)) {
    std::fflush(stdout);
    savedIn_ = dup(STDIN_FILENO);
    savedOut_ = dup(STDOUT_FILENO);
    int ends[2];
    if (pipe(ends) != 0) return;
    if (!keys.empty() && write(ends[1], keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) return;
    dup2(ends[0], STDIN_FILENO);
    close(ends[0]);
    if (keepOpen) {
      writer_ = ends[1];
    } else {
      close(ends[1]);
    }
    std::FILE* file = std::tmpfile();
    output_ = file != nullptr ? dup(fileno(file)) : -1;
    if (file != nullptr) std::fclose(file);
    dup2(output_, STDOUT_FILENO);

    argv_.push_back(const_cast<char*>("quorvanel"));
    for (std::string& word : words_) argv_.push_back(word.data());
    argv_.push_back(nullptr);
    Shell::ConsoleInit(static_cast<int>(argv_.size() - 1), argv_.data());
  }

  ~ConsoleCapture() {
    Shell::FlushOutput();
    dup2(savedIn_, STDIN_FILENO);
    dup2(savedOut_, STDOUT_FILENO);
    for (const int fd : {savedIn_, savedOut_, output_, writer_}) {
      if (fd >= 0) close(fd);
    }
  }

  ConsoleCapture(const ConsoleCapture&) = delete;
  ConsoleCapture& operator=(const ConsoleCapture&) = delete;

  // Everything written to standard output so far, the console's held output included.
  std::string Output() const {
    Shell::FlushOutput();
    return Written();
  }

  // What has reached standard output by itself, without asking the console to write out.
  std::string Written() const {
    std::string text;
    char chunk[4096];
    for (off_t at = 0;;) {
      const ssize_t got = pread(output_, chunk, sizeof chunk, at);
      if (got <= 0) return text;
      text.append(chunk, static_cast<std::size_t>(got));
      at += got;
    }
  }

 private:
  std::vector<std::string> words_;
  std::vector<char*> argv_;
  int savedIn_ = -1;
  int savedOut_ = -1;
  int output_ = -1;
  int writer_ = -1;
};

}  // namespace TestSupport
