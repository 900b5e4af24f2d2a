// Whole files through the program's own block loops, and through a plain GMP program of the same
// file format: the two sides the file benchmarks set side by side.
//
// The program's side opens, encrypts or decrypts and closes as menus E and D do once their
// questions are answered, so it runs whatever loop the program would choose under the CPU
// affinity in force. The GMP side is the obvious program: buffered stdio on real files, one
// mpz_import, mpz_powm and mpz_export per block, one thread.
#pragma once

#include <gmp.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "oracle/gmp_format.h"
#include "oracle/some_bytes.h"
#include "encryption/block_format.h"
#include "encryption/block_loop.h"
#include "encryption/key.h"
#include "encryption/plain_stream.h"
#include "quiet_console.h"
#include "shell/file_system.h"
#include "shell/file_system_internal.h"

namespace BenchSupport {

inline constexpr std::size_t kKiB = 1024;
inline constexpr std::size_t kMiB = 1024 * kKiB;
inline const std::string kKeyName = "K.KEY";

inline const GmpFormat::Key& KeyOf(int digits) {
  static std::map<int, GmpFormat::Key> keys;
  const auto found = keys.find(digits);
  if (found != keys.end()) return found->second;
  return keys.emplace(digits, GmpFormat::MakeKey(digits, 1)).first->second;
}

using Oracle::SomeBytes;

inline void WriteWhole(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A directory of its own, removed at exit: under $TMPDIR (or /tmp), or below the working directory
// for figures of the disk the benchmark runs on (a /tmp in memory makes every flush free, and
// TMPDIR=/dev/shm keeps a disk's write-back out of figures that are not about it).
inline std::string TemporaryPattern() {
  const char* base = std::getenv("TMPDIR");
  return std::string(base != nullptr && *base != 0 ? base : "/tmp") + "/quorvanel-bench-XXXXXX";
}

class Directory {
 public:
  explicit Directory(std::string pattern = TemporaryPattern()) {
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
  }
  ~Directory() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  Directory(const Directory&) = delete;
  Directory& operator=(const Directory&) = delete;

  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

template <std::size_t N>
void SetName(std::array<char, N>& name, const std::string& text) {
  name.fill(0);
  text.copy(name.data(), N - 1);
}

// How the output is closed: as the program does, flushed to stable storage, or without the flush,
// like the GMP program.
using CloseFunction = bool (*)(Shell::FileRecord&);
inline constexpr CloseFunction kFlushed = Shell::FileClose;
inline constexpr CloseFunction kUnflushed = Shell::Internal::CloseUnflushed;

// How an existing output is replaced: as menus E and D do after a Y (written under a temporary
// name, renamed onto the name at the close), or deleted and created anew under its name before the
// first byte, as they did before outputs were renamed into place.
enum class OutputPath { kRenamed, kRecreated };

// How long the last OpenOutput took: the old file's removal is part of it on the old way.
inline double openOutputSeconds = 0;

// False when the output could not be opened.
inline bool OpenOutput(Shell::FileRecord& f, std::span<const char> name, OutputPath path) {
  const auto start = std::chrono::steady_clock::now();
  bool opened = false;
  if (path == OutputPath::kRecreated) {
    Shell::FileRemove(name);
    opened = Shell::FileOpen(f, name, true) != Shell::Opened::kFailed;
  } else {
    const Shell::Opened found = Shell::FileOpenOutput(f, name);
    opened = found == Shell::Opened::kCreated ||
             (found == Shell::Opened::kExisting && Shell::FileReplace(f));
  }
  openOutputSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return opened;
}

inline Encryption::Key ProgramKey(const GmpFormat::Key& key, const Oracle::Integer& exponent) {
  return Encryption::KeyOf(key.n.Words<Encryption::kKeyWords>(),
                           exponent.Words<Encryption::kKeyWords>());
}

// Encrypts input into output (replaced) under the key, as menu E does after its questions; false
// when a file failed.
inline bool ProgramEncrypt(const GmpFormat::Key& key, const std::string& input,
                           const std::string& output, CloseFunction closeOutput = kFlushed,
                           OutputPath path = OutputPath::kRenamed) {
  static Shell::FileRecord inputFile;
  static Shell::FileRecord outputFile;
  Encryption::FileName inputName;
  Encryption::FileName outputName;
  Encryption::FileName keyName;
  SetName(inputName, input);
  SetName(outputName, output);
  SetName(keyName, kKeyName);
  const Encryption::Key ours = ProgramKey(key, key.e);
  const bool inputOpen = Shell::FileOpenForReading(inputFile, inputName) != Shell::Opened::kFailed;
  const std::optional<std::uint64_t> inputSize = Shell::FileGetSize(inputFile);
  const bool outputOpen = OpenOutput(outputFile, outputName, path);
  if (!inputOpen || !inputSize || *inputSize > 0xFFFF'FFFFu || !outputOpen) return false;
  const auto inputLength = static_cast<std::uint32_t>(*inputSize);
  {
    const QuietConsole quiet;
    Encryption::WriteHeader(outputFile, keyName);
    Encryption::PlainSource source(inputName, inputLength, inputFile);
    Encryption::EncryptBlocks(ours, source, outputFile, Encryption::EncryptionWorkers(ours, source));
  }
  Shell::FileClose(inputFile);
  return closeOutput(outputFile);
}

namespace Detail {

// In place of the output dialogue: the fixed output file, replaced.
class FixedOutput final : public Encryption::NameReceiver {
 public:
  FixedOutput(Shell::FileRecord& file, const Encryption::FileName& name, OutputPath path)
      : file_(file), name_(name), path_(path) {}

  void Receive(const Encryption::FileName&) override { OpenOutput(file_, name_, path_); }

 private:
  Shell::FileRecord& file_;
  const Encryption::FileName& name_;
  OutputPath path_;
};

}  // namespace Detail

// Decrypts input into output (replaced, in place of the stored name) under the key, as menu D
// does after the header and the key question, on the workers the program would choose unless
// others are given; false when a file failed.
inline bool ProgramDecrypt(const GmpFormat::Key& key, const std::string& input,
                           const std::string& output, CloseFunction closeOutput = kFlushed,
                           OutputPath path = OutputPath::kRenamed,
                           std::optional<std::size_t> workers = std::nullopt) {
  static Shell::FileRecord inputFile;
  static Shell::FileRecord outputFile;
  Encryption::FileName inputName;
  Encryption::FileName outputName;
  SetName(inputName, input);
  SetName(outputName, output);
  const Encryption::Key ours = ProgramKey(key, key.d);
  Detail::FixedOutput receiver(outputFile, outputName, path);
  Encryption::PlainSink sink(receiver, outputFile);
  if (Shell::FileOpenForReading(inputFile, inputName) == Shell::Opened::kFailed) {
    return false;
  }
  char skipped;
  for (std::size_t i = 0; i < GmpFormat::kHeaderStart.size() + kKeyName.size() + 1; ++i) {
    Shell::FileGetByte(inputFile, skipped);
  }
  {
    const QuietConsole quiet;
    Encryption::DecryptBlocks(ours, inputFile, sink,
                              workers ? *workers : Encryption::DecryptionWorkers(ours, inputFile));
  }
  Shell::FileClose(inputFile);
  return closeOutput(outputFile);
}

// The plain GMP program.
class GmpFiles {
 public:
  explicit GmpFiles(const GmpFormat::Key& key)
      : key_(key), plain_(key.PlainBlockSize()), cipher_(key.CipherBlockSize()) {}

  // The header, then the stream of the input's name, 0, length, bytes, 0 and filler, block by
  // block.
  bool Encrypt(const std::string& input, const std::string& output) {
    Files files(input, "rb", output, "wb");
    if (!files.Open() || std::fseek(files.in, 0, SEEK_END) != 0) return false;
    const long length = std::ftell(files.in);
    std::rewind(files.in);
    std::string head = input + '\0';
    for (int shift = 0; shift < 32; shift += 8) head += static_cast<char>(length >> shift);
    std::fputs((GmpFormat::kHeaderStart + kKeyName + '\x1A').c_str(), files.out);

    std::vector<unsigned char> plain(plain_);
    std::vector<unsigned char> cipher(cipher_);
    std::size_t headAt = 0;
    auto dataLeft = static_cast<std::size_t>(length);
    bool closed = false;
    while (!closed) {
      std::size_t i = 0;
      while (i < plain_ && headAt < head.size()) plain[i++] = static_cast<unsigned char>(head[headAt++]);
      const std::size_t data = std::min(plain_ - i, dataLeft);
      if (std::fread(&plain[i], 1, data, files.in) != data) return false;
      i += data;
      dataLeft -= data;
      if (i < plain_) {
        plain[i++] = 0;
        closed = true;
        while (i < plain_) plain[i++] = static_cast<unsigned char>(filler_());
      }
      mpz_import(m_.get(), plain_, -1, 1, 0, 0, plain.data());
      mpz_powm(c_.get(), m_.get(), key_.e.get(), key_.n.get());
      Export(cipher, c_);
      if (std::fwrite(cipher.data(), 1, cipher_, files.out) != cipher_) return false;
    }
    return files.Close();
  }

  // The header checked, then blocks up to the one that ends the data; the data to output.
  bool Decrypt(const std::string& input, const std::string& output) {
    Files files(input, "rb", output, "wb");
    if (!files.Open()) return false;
    for (const char expected : GmpFormat::kHeaderStart) {
      if (std::fgetc(files.in) != static_cast<unsigned char>(expected)) return false;
    }
    int c = 0;
    for (int i = 0; i < 65 && (c = std::fgetc(files.in)) != 0x1A; ++i) {
      if (c == EOF) return false;
    }

    std::vector<unsigned char> plain(cipher_);
    std::vector<unsigned char> cipher(cipher_);
    enum { kName, kLength, kData } phase = kName;
    int lengthByte = 0;
    std::uint32_t remaining = 0;
    for (;;) {
      if (std::fread(cipher.data(), 1, cipher_, files.in) != cipher_) return false;
      mpz_import(c_.get(), cipher_, -1, 1, 0, 0, cipher.data());
      mpz_powm(m_.get(), c_.get(), key_.d.get(), key_.n.get());
      Export(plain, m_);
      std::size_t i = 0;
      for (; i < plain_ && phase == kName; ++i) {
        if (plain[i] == 0) phase = kLength;
      }
      for (; i < plain_ && phase == kLength; ++i) {
        remaining |= std::uint32_t{plain[i]} << (8 * lengthByte);
        if (++lengthByte == 4) phase = kData;
      }
      if (phase != kData) continue;
      const std::size_t data = std::min<std::size_t>(plain_ - i, remaining);
      if (std::fwrite(&plain[i], 1, data, files.out) != data) return false;
      remaining -= static_cast<std::uint32_t>(data);
      if (data < plain_ - i) return files.Close();
    }
  }

 private:
  struct Files {
    Files(const std::string& inPath, const char* inMode, const std::string& outPath, const char* outMode)
        : in(std::fopen(inPath.c_str(), inMode)), out(std::fopen(outPath.c_str(), outMode)) {}
    ~Files() {
      if (in != nullptr) std::fclose(in);
      if (out != nullptr) std::fclose(out);
    }
    bool Open() const { return in != nullptr && out != nullptr; }
    bool Close() {
      const bool inClosed = std::fclose(in) == 0;
      const bool outClosed = std::fclose(out) == 0;
      in = out = nullptr;
      return inClosed && outClosed;
    }
    FILE* in;
    FILE* out;
  };

  // The value's bytes, least significant first, zero padded to the buffer's size.
  static void Export(std::vector<unsigned char>& bytes, const Oracle::Integer& x) {
    std::fill(bytes.begin(), bytes.end(), 0);
    if (mpz_sizeinbase(x.get(), 256) <= bytes.size()) {
      mpz_export(bytes.data(), nullptr, -1, 1, 0, 0, x.get());
    }
  }

  const GmpFormat::Key& key_;
  std::size_t plain_;
  std::size_t cipher_;
  Oracle::Integer m_;
  Oracle::Integer c_;
  std::minstd_rand filler_{5};
};

}  // namespace BenchSupport
