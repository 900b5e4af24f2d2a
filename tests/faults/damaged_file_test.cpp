// Encrypted files damaged on the way: bits flipped, cut short, bytes appended. Decryption either
// writes exactly the stated number of bytes under the confirmed name, the bytes an independent
// reading of the damaged file gives, or stops with one of its messages and writes nothing; never a
// crash, a hang, or a write to any other file.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "fault_run.h"

namespace {

using TestSupport::TempDir;

const std::string kData = Faults::SomeBytes(150, 4) + std::string("\0\x1A\r\n", 4);
const std::string kFile = Faults::EncryptedFile("NOTES.TXT", kData);

using TestSupport::StoppedBecause;

const std::vector<std::string> kMessages = {
    "Input file is not encrypted or wrong version\r\n" + StoppedBecause("IN.QV: not an encrypted file of this version"),
    "Error: Probable wrong key\r\n" + StoppedBecause("probable wrong key: the decrypted stream holds no file name"),
    "file error: aborting\r\n" + StoppedBecause("IN.QV: ends in the middle of the encrypted data"),
    "file error: aborting\r\n" + StoppedBecause("IN.QV: ends in the middle of its header"),
};

// Cut before the stored name came through, the file's blocks do not say whether they were this
// key's: the reason gives both causes, with the file's and the key's sizes.
bool CutBeforeTheName(const std::string& screen) {
  const std::string start =
      "file error: aborting\r\n" "quorvanel: IN.QV: made with another key, or cut short: its blocks come to ";
  const std::size_t at = screen.rfind(start);
  return at != std::string::npos && screen.find(" bytes, no whole number of this key's blocks of ", at) != std::string::npos &&
         Faults::EndsWith(screen, " bytes\n" + TestSupport::kStopped);
}

struct Outcome {
  bool done = false;
  std::string screen;
  std::string output;
};

// The stored name is refused and OUT.BIN typed instead: the confirmed name.
Outcome Decrypt(const TempDir& dir, const std::string& file) {
  TestSupport::WriteFile(dir / "IN.QV", file);
  std::remove((dir / "OUT.BIN").c_str());
  const auto before = Faults::Contents(dir.path());
  TestSupport::RunOptions options;
  options.directory = dir.path();
  options.timeoutSeconds = 20;
  const auto run = TestSupport::RunProgram(TestSupport::ProgramPath(), {}, "D\nIN.QV\nN\nK.KDY\nN\nOUT.BIN\nQ\n", options);
  const auto after = Faults::Contents(dir.path());

  Outcome outcome;
  outcome.screen = run.screen;
  outcome.done = run.exitStatus == 0;
  outcome.output = after.count("OUT.BIN") != 0 ? after.at("OUT.BIN") : "";
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.signal, 0);
  EXPECT_EQ(Faults::Differences(before, after, {"OUT.BIN"}), std::vector<std::string>{});
  if (outcome.done) {
    EXPECT_NE(run.screen.find("Decrypt done"), std::string::npos) << run.screen;
    EXPECT_EQ(after.count("OUT.BIN"), 1u);
  } else {
    EXPECT_EQ(run.exitStatus, 1);
    bool known = false;
    for (const std::string& message : kMessages) known = known || Faults::EndsWith(run.screen, message);
    known = known || CutBeforeTheName(run.screen);
    EXPECT_TRUE(known) << run.screen;
  }
  // Finished, the output holds exactly what the file states; stopped, there is no output.
  const GmpFormat::Decoded decoded = GmpFormat::Decode(Faults::TestKey(), file);
  if (outcome.done) {
    EXPECT_EQ(outcome.output, decoded.data);
    EXPECT_EQ(outcome.output.size(), decoded.length);
  } else {
    EXPECT_EQ(after.count("OUT.BIN"), 0u) << "a stopped decryption left an output";
  }
  return outcome;
}

class DamagedFile : public testing::Test {
 protected:
  void SetUp() override { Faults::WriteKeyFiles(dir_); }
  TempDir dir_;
};

TEST_F(DamagedFile, TheUndamagedFileDecrypts) {
  const Outcome outcome = Decrypt(dir_, kFile);
  EXPECT_TRUE(outcome.done);
  EXPECT_EQ(outcome.output, kData);
}

// A bit flipped in a fixed header text is refused at once; elsewhere the outcome is any of the
// sound ones above.
TEST_F(DamagedFile, FlippedBits) {
  for (std::size_t at = 0; at < kFile.size(); at += 3) {
    SCOPED_TRACE("bit " + std::to_string(at % 8) + " of byte " + std::to_string(at));
    std::string file = kFile;
    file[at] = static_cast<char>(file[at] ^ (1 << (at % 8)));
    const Outcome outcome = Decrypt(dir_, file);
    if (at < GmpFormat::kHeaderStart.size()) {
      EXPECT_TRUE(Faults::EndsWith(outcome.screen, kMessages[0])) << outcome.screen;
    }
  }
}

// Cut anywhere: a complete file only when every block up to the one that ends the data is still
// whole; otherwise the header or the read past the end stops the program.
TEST_F(DamagedFile, CutShort) {
  const std::size_t header = GmpFormat::kHeaderStart.size() + std::string("K.KEY\x1A").size();
  const std::size_t cipher = Faults::TestKey().CipherBlockSize();
  for (std::size_t length = 0; length < kFile.size(); length += 2) {
    SCOPED_TRACE("cut to " + std::to_string(length) + " bytes");
    const Outcome outcome = Decrypt(dir_, kFile.substr(0, length));
    const bool allBlocks = length >= header && (length - header) / cipher == (kFile.size() - header) / cipher;
    EXPECT_EQ(outcome.done, allBlocks);
    if (length < header) {
      EXPECT_TRUE(Faults::EndsWith(outcome.screen, kMessages[0]) || Faults::EndsWith(outcome.screen, kMessages[3]))
          << outcome.screen;
    } else if (!allBlocks) {
      EXPECT_TRUE(Faults::EndsWith(outcome.screen, kMessages[2]) || Faults::EndsWith(outcome.screen, kMessages[3]) ||
                  CutBeforeTheName(outcome.screen))
          << outcome.screen;
    }
  }
}

// Nothing after the block that ends the data is read.
TEST_F(DamagedFile, BytesAppended) {
  for (const std::string& tail : {std::string(1, '\0'), std::string("\x1A"), Faults::SomeBytes(9, 5), Faults::SomeBytes(1000, 6)}) {
    SCOPED_TRACE(std::to_string(tail.size()) + " bytes appended");
    const Outcome outcome = Decrypt(dir_, kFile + tail);
    EXPECT_TRUE(outcome.done);
    EXPECT_EQ(outcome.output, kData);
  }
}

}  // namespace
