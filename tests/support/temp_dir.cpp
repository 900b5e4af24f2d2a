/*
 * Gives tests a scratch folder that lasts as long as its TempDir object, and small helpers to
 * read, write and look up files.
 */
#include "support/temp_dir.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace TestSupport {

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/quorvanel-test-XXXXXX";
  // Replaces the six X in place, so pattern then holds the real name.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  // Open to every user, so that tests that drop to an unprivileged user can work in it.
  chmod(pattern.c_str(), 0777);
  path_ = pattern;
}

TempDir::~TempDir() {
  // Taking an error code keeps remove_all from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Uses lstat, so a symbolic link counts even when its target is gone.
bool FileExists(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}

// Matches device and inode, not names, so a descriptor opened through another path is found too;
// the lowest one wins.
int DescriptorOn(const std::string& path) {
  struct stat file;
  if (stat(path.c_str(), &file) != 0) return -1;
  for (int fd = 0; fd < 1024; ++fd) {
    struct stat open;
    if (fstat(fd, &open) == 0 && open.st_dev == file.st_dev && open.st_ino == file.st_ino) return fd;
  }
  return -1;
}

}  // namespace TestSupport
