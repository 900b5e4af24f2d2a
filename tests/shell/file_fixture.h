// What the file service tests share: names as the program passes them, patterned contents, and a
// fixture with two records in a temporary directory that closes whatever a test left open.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <span>
#include <string>

#include "shell/file_system.h"
#include "shell/interrupts.h"
#include "shell/stop_reason.h"
#include "support/temp_dir.h"

namespace FileFixture {

// A name as the program passes it: a text that ends at its 0.
inline std::span<const char> Name(const std::string& path) {
  return {path.c_str(), path.size() + 1};
}

// Bytes that differ from their neighbours and repeat only after a long stretch; `step` sets how
// often the pattern shifts.
inline std::string Pattern(std::size_t size, std::size_t step = 256) {
  std::string bytes(size, 0);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + i / step);
  return bytes;
}

class FileRecords : public testing::Test {
 protected:
  void TearDown() override {
    for (Shell::FileRecord* f : {&file_, &other_}) {
      if (f->IsOpen()) Shell::FileClose(*f);
    }
    // A close that put an output in place holds stops until its success is reported.
    Shell::ReleaseStops();
    Shell::ClearStopReason();
  }

  std::string Path(const std::string& name) const { return dir_ / name; }

  TestSupport::TempDir dir_;
  Shell::FileRecord file_;
  Shell::FileRecord other_;
};

}  // namespace FileFixture
