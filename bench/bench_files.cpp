// Whole-file encryption and decryption of 1 MiB through the program's block loops, files and all,
// in bytes per second; beside them GMP's mpz_powm doing the same block powers on the same file in
// memory, the yardstick for the ratio table.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <gmp.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <random>
#include <string>

#include "../tests/encryption/gmp_format.h"
#include "encryption/decrypt_blocks.h"
#include "encryption/encrypt_blocks.h"
#include "quiet_console.h"
#include "ratio_report.h"
#include "shell/file_system.h"

namespace {

constexpr std::size_t kFileSize = std::size_t{1} << 20;
const std::string kKeyName = "K.KEY";

using BenchSupport::QuietConsole;

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A directory with the 1 MiB input; removed at exit.
struct Workspace {
  Workspace() {
    std::string pattern = "/tmp/quorvanel-bench-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    dir = pattern;
    input = dir + "/IN.BIN";
    encrypted = dir + "/IN.ENC";
    output = dir + "/OUT.BIN";
    std::mt19937 random(1);
    data.resize(kFileSize);
    for (char& c : data) c = static_cast<char>(random());
    std::ofstream(input, std::ios::binary)
        .write(data.data(), static_cast<std::streamsize>(data.size()));
  }
  ~Workspace() {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }

  std::string dir;
  std::string input;
  std::string encrypted;
  std::string output;
  std::string data;
};

Workspace& Files() {
  static Workspace workspace;
  return workspace;
}

const GmpFormat::Key& KeyOf(int digits) {
  static std::map<int, GmpFormat::Key> keys;
  const auto found = keys.find(digits);
  if (found != keys.end()) return found->second;
  return keys.emplace(digits, GmpFormat::MakeKey(digits, 1)).first->second;
}

CryptUtilities::KeyNumber ToKeyNumber(const GmpFormat::Integer& x) {
  return x.Words<CryptUtilities::kKeyWords>();
}

template <std::size_t N>
void SetName(std::array<char, N>& name, const std::string& text) {
  name.fill(0);
  text.copy(name.data(), N - 1);
}

// Opens, encrypts and closes as menu E does after its questions; false when a file failed.
bool EncryptOnce(const GmpFormat::Key& key) {
  Encrypt::Encryption& s = Encrypt::state;
  SetName(s.inputName, Files().input);
  SetName(s.outputName, Files().encrypted);
  SetName(s.keyName, kKeyName);
  s.modulus = ToKeyNumber(key.n);
  s.exponent = ToKeyNumber(key.e);
  s.plainBlockSize = CryptUtilities::PlainBlockSize(s.modulus);
  s.cipherBlockSize = CryptUtilities::CipherBlockSize(s.modulus);
  FileSystem::FileOpen(s.inputFile, s.inputName, false);
  std::uint16_t high = 0;
  std::uint16_t low = 0;
  FileSystem::FileGetSize(s.inputFile, high, low);
  s.inputLength = (std::uint32_t{high} << 16) | low;
  FileSystem::FileRemove(s.outputName, s.outputFile);
  FileSystem::FileOpen(s.outputFile, s.outputName, true);
  if (s.inputFile.result != 0 || s.outputFile.result != 0) return false;
  Encrypt::WriteHeader();
  Encrypt::EncryptBlocks();
  FileSystem::FileClose(s.inputFile);
  FileSystem::FileClose(s.outputFile);
  return s.outputFile.result == 0;
}

CryptUtilities::FileName outputName;

// In place of the output dialogue: the fixed output file, replaced.
void OpenBenchOutput() {
  FileSystem::FileRemove(outputName, Decrypt::state.outputFile);
  FileSystem::FileOpen(Decrypt::state.outputFile, outputName, true);
}

// Opens, decrypts and closes as menu D does after the header and the key question.
bool DecryptOnce(const GmpFormat::Key& key) {
  Decrypt::Decryption& s = Decrypt::state;
  SetName(s.inputName, Files().encrypted);
  SetName(outputName, Files().output);
  s.modulus = ToKeyNumber(key.n);
  s.exponent = ToKeyNumber(key.d);
  s.plainBlockSize = CryptUtilities::PlainBlockSize(s.modulus);
  s.cipherBlockSize = CryptUtilities::CipherBlockSize(s.modulus);
  s.openOutput = OpenBenchOutput;
  FileSystem::FileOpen(s.inputFile, s.inputName, false);
  if (s.inputFile.result != 0) return false;
  char skipped;
  for (std::size_t i = 0; i < GmpFormat::kHeaderStart.size() + kKeyName.size() + 1; ++i) {
    FileSystem::FileGetByte(s.inputFile, skipped);
  }
  Decrypt::DecryptBlocks();
  FileSystem::FileClose(s.inputFile);
  FileSystem::FileClose(s.outputFile);
  return s.outputFile.result == 0;
}

void EncryptWholeFile(benchmark::State& state) {
  const GmpFormat::Key& key = KeyOf(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    QuietConsole quiet;
    if (!EncryptOnce(key)) state.SkipWithError("a file operation failed");
  }
  const GmpFormat::Decoded decoded = GmpFormat::Decode(key, ReadWhole(Files().encrypted));
  if (decoded.data != Files().data) state.SkipWithError("the encrypted file does not decode");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileSize));
}

void DecryptWholeFile(benchmark::State& state) {
  const GmpFormat::Key& key = KeyOf(static_cast<int>(state.range(0)));
  {
    QuietConsole quiet;
    if (!EncryptOnce(key)) state.SkipWithError("encrypting the input failed");
  }
  for (auto _ : state) {
    QuietConsole quiet;
    if (!DecryptOnce(key)) state.SkipWithError("a file operation failed");
  }
  if (ReadWhole(Files().output) != Files().data) state.SkipWithError("decrypted bytes differ");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileSize));
}

// The same plain stream (filler aside) and the same number of blocks, powered by mpz_powm.
void GmpEncrypt(benchmark::State& state) {
  const GmpFormat::Key& key = KeyOf(static_cast<int>(state.range(0)));
  const std::string stream = GmpFormat::StreamHead(Files().input, Files().data);
  std::mt19937 random(2);
  for (auto _ : state) {
    benchmark::DoNotOptimize(GmpFormat::Encode(
        key, kKeyName, stream, [&] { return static_cast<std::uint8_t>(random()); }));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileSize));
}

void GmpDecrypt(benchmark::State& state) {
  const GmpFormat::Key& key = KeyOf(static_cast<int>(state.range(0)));
  std::mt19937 random(3);
  const std::string file =
      GmpFormat::Encode(key, kKeyName, GmpFormat::StreamHead(Files().input, Files().data),
                        [&] { return static_cast<std::uint8_t>(random()); });
  for (auto _ : state) benchmark::DoNotOptimize(GmpFormat::Decode(key, file));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileSize));
}

BENCHMARK(EncryptWholeFile)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);
BENCHMARK(GmpEncrypt)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);
BENCHMARK(DecryptWholeFile)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);
BENCHMARK(GmpDecrypt)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return BenchSupport::RunWithRatios(
      argc, argv, {{"EncryptWholeFile", "GmpEncrypt"}, {"DecryptWholeFile", "GmpDecrypt"}});
}
