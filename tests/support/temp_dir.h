// A fresh directory for one test, removed with everything in it afterwards; and whole-file helpers.
#pragma once

#include <string>

namespace TestSupport {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);
bool FileExists(const std::string& path);

// The descriptor this process holds open on the file at path, or -1: for tests that put a pipe in
// the place of an open file's descriptor.
int DescriptorOn(const std::string& path);

}  // namespace TestSupport
