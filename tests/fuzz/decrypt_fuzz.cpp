// Decryption of an arbitrary file, with the dialogue answered from a script: the program either
// writes exactly the data an independent GMP reading of the file gives, under the typed name, or
// stops and leaves no output at all; nothing else is ever written.
//
// Files whose header names R.KEY are decrypted with a real key pair; all others with T.KDY, whose
// modulus is a prime p and exponent p itself, so that every block stays as it is (m^p = m mod p)
// and the fuzzer reaches the stored names, lengths and data directly.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "encryption/decrypt.h"
#include "oracle/gmp_format.h"
#include "fuzz/fuzz_support.h"

namespace {

const char kTransparentModulus[] = "18446744073709551629";  // 2^64 + 13, a prime: blocks of 9 bytes

// The 20-digit pair that menu G makes with seed 1 for the key name R.
GmpFormat::Key realKey;
GmpFormat::Key transparentKey;

bool NamesRealKey(const std::string& file) {
  return file.compare(0, GmpFormat::kHeaderStart.size() + 6, GmpFormat::kHeaderStart + "R.KEY\x1A") == 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FuzzSupport::Setup();
  realKey.n = Oracle::Integer("89787864790443557729");
  realKey.e = Oracle::Integer("61611094518389965403");
  realKey.d = Oracle::Integer("55383861173238956051");
  transparentKey.n = Oracle::Integer(kTransparentModulus);
  transparentKey.e = Oracle::Integer(kTransparentModulus);
  transparentKey.d = Oracle::Integer(kTransparentModulus);
  FuzzSupport::WriteBytes("R.KDY", GmpFormat::KeyFileText(realKey.n, 'd', realKey.d));
  FuzzSupport::WriteBytes("T.KDY", GmpFormat::KeyFileText(transparentKey.n, 'd', transparentKey.d));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string file(reinterpret_cast<const char*>(data), size);
  const bool real = NamesRealKey(file);
  FuzzSupport::WriteBytes("IN", file);
  std::remove("OUT");
  // The proposed names are refused, so that neither a key nor an output name from the file is
  // ever opened.
  FuzzSupport::StartConsole(std::string("IN\rN\r") + (real ? "R.KDY" : "T.KDY") + "\rN\rOUT\r");

  FuzzSupport::Stopped stop;
  const bool done = FuzzSupport::RunUntilStop(Encryption::DecryptFile, stop);

  if (!done && stop.halt) FuzzSupport::Fail("arithmetic halt");
  if (!FuzzSupport::OnlyTheseEntries({"IN", "R.KDY", "T.KDY", "OUT"})) FuzzSupport::Fail("wrote another file");
  if (FuzzSupport::ReadBytes("IN") != file) FuzzSupport::Fail("input changed");
  const bool written = FuzzSupport::Exists("OUT");
  if (done && !written) FuzzSupport::Fail("done without an output file");
  if (!written) return 0;

  const GmpFormat::Decoded decoded = GmpFormat::Decode(real ? realKey : transparentKey, file);
  const std::string output = FuzzSupport::ReadBytes("OUT");
  if (!done) FuzzSupport::Fail("a stopped decryption left an output");
  if (!decoded.headerOk) FuzzSupport::Fail("output from a file without a header");
  if (output != decoded.data || output.size() != decoded.length) FuzzSupport::Fail("decrypted data differ");
  return 0;
}
