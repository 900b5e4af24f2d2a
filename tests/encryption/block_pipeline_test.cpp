// The block loops on worker threads against the same loops on one thread: every run happens in a
// child process of its own, in a fresh directory, and what it leaves (the screen, the exit status,
// every file and its bytes, the random generator's next numbers) must be the same for 1, 2 and 7
// workers as for one thread, on sound files and on every kind of failure.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <tuple>

#include "encryption/block_format.h"
#include "encryption/block_loop.h"
#include "encryption/checked_file.h"
#include "encryption/key.h"
#include "encryption/plain_stream.h"
#include "encryption/power_group.h"
#include "encryption/power_pool.h"
#include "mpc/power_mod.h"
#include "random/random_numbers.h"
#include "session.h"
#include "shell/interrupts.h"
#include "shell/terminal.h"
#include "support/temp_dir.h"

namespace {

using Session::KeyOf;
using Key = GmpFormat::Key;
using Bytes = std::string;

// 0 stands for the loop on one thread.
constexpr int kOneThread = 0;
constexpr int kWorkerCounts[] = {1, 2, 7};

const std::string kStoredName = "DATA.BIN";
const std::string kInput = "IN";
const std::string kOutput = "OUT";

struct Outcome {
  std::string screen;
  int status = -1;
  std::map<std::string, std::string> files;

  bool operator==(const Outcome&) const = default;
  friend void PrintTo(const Outcome& o, std::ostream* os) {
    *os << "status " << o.status << ", screen \"" << o.screen << "\", files:";
    for (const auto& [name, bytes] : o.files) *os << " " << name << " (" << bytes.size() << ")";
  }
};

// What a child process starts from.
struct Setup {
  const GmpFormat::Key* key = nullptr;
  const GmpFormat::Key* wrongKey = nullptr;  // decrypts with its exponent instead, when set
  std::string input;                         // the bytes of the input file
  // A pipe holding only this many bytes of the input stands in for the file's descriptor, its
  // writing end kept open: the read after them fails as a damaged disk's would.
  std::optional<std::size_t> readableBytes;
  std::optional<rlim_t> fileSizeLimit;  // makes the output's writes fail beyond it
  // The length E stores and expects of the input, where it is not the input's: a file that grew
  // or shrank between the question and the reading.
  std::optional<std::size_t> statedLength;
  // The loop runs as the unprivileged user with at most this many processes and threads, so that
  // the system refuses some or all of the workers.
  std::optional<rlim_t> threadLimit;
};

Setup From(const GmpFormat::Key& key, const std::string& input) {
  Setup setup;
  setup.key = &key;
  setup.input = input;
  return setup;
}

Encryption::FileName Name(const std::string& text) {
  Encryption::FileName name{};
  text.copy(name.data(), name.size());
  return name;
}

void OpenInput(Shell::FileRecord& f, const Setup& setup) {
  Shell::FileOpen(f, Name(kInput), false);
  if (!setup.readableBytes) return;
  const int fd = TestSupport::DescriptorOn(kInput);
  if (fd < 0) _exit(3);
  int ends[2];
  if (pipe(ends) != 0) _exit(3);
  const std::size_t count = *setup.readableBytes;
  fcntl(ends[1], F_SETPIPE_SZ, 1 << 20);
  if (write(ends[1], setup.input.data(), count) != static_cast<ssize_t>(count)) _exit(3);
  fcntl(ends[0], F_SETFL, O_NONBLOCK);
  dup2(ends[0], fd);
  close(ends[0]);
}

void LimitOutput(const Setup& setup) {
  // Past the limit a write fails instead of raising SIGXFSZ, as in the program.
  Shell::InstallSignalHandling();
  if (!setup.fileSizeLimit) return;
  const rlimit limit{*setup.fileSizeLimit, *setup.fileSizeLimit};
  setrlimit(RLIMIT_FSIZE, &limit);
}

// The loop on the given workers, kOneThread standing for the calling thread.
template <typename Loop>
void RunLoop(const Setup& setup, int workers, Loop loop) {
  if (setup.threadLimit) {
    const rlimit limit{*setup.threadLimit, *setup.threadLimit};
    if (setgid(65534) != 0 || setuid(65534) != 0 || setrlimit(RLIMIT_NPROC, &limit) != 0) _exit(3);
  }
  static_assert(kOneThread == Encryption::kCallingThread);
  loop(static_cast<std::size_t>(workers));
}

Encryption::Key KeyOf(const GmpFormat::Key& key, const Oracle::Integer& exponent) {
  return Encryption::KeyOf(key.n.Words<Encryption::kKeyWords>(),
                           exponent.Words<Encryption::kKeyWords>());
}

// What menu E does once its questions are answered, then the generator's next numbers: a run that
// drew more filler, less, or in another order shows other ones.
void EncryptInChild(const Setup& setup, int workers) {
  RandomNumbers::SetSeed(static_cast<std::int16_t>(Session::kSeed));
  const Encryption::Key key = KeyOf(*setup.key, setup.key->e);
  const Encryption::FileName inputName = Name(kStoredName);
  Shell::FileRecord inputFile{};
  Shell::FileRecord outputFile{};
  OpenInput(inputFile, setup);
  Encryption::CheckFile(Shell::FileOpen(outputFile, Name(kOutput), true) !=
                        Shell::Opened::kFailed);
  LimitOutput(setup);
  Encryption::WriteHeader(outputFile, Name("K.KEY"));
  Encryption::PlainSource source(inputName,
                                 static_cast<std::uint32_t>(
                                     setup.statedLength.value_or(setup.input.size())),
                                 inputFile);
  RunLoop(setup, workers, [&](std::size_t w) {
    Encryption::EncryptBlocks(key, source, outputFile, w);
  });
  Shell::ConsolePutLineEnd();
  Encryption::CheckFile(Shell::FileClose(inputFile));
  Encryption::CheckFile(Shell::FileClose(outputFile));
  for (int i = 0; i < 3; ++i) {
    Shell::ConsolePutText(std::to_string(RandomNumbers::Random(32700)) + " ");
  }
}

// In place of the output dialogue, which stays the same code whichever loop calls it: the stored
// name on the screen where the questions would be, and a new file of that name.
class OpenStoredName final : public Encryption::NameReceiver {
 public:
  explicit OpenStoredName(Shell::FileRecord& output) : output_(output) {}

  void Receive(const Encryption::FileName& name) override {
    Shell::ConsolePutLineEnd();
    Shell::ConsolePutText("[");
    Shell::ConsolePutText(name);
    Shell::ConsolePutText("]");
    Encryption::CheckFile(Shell::FileOpen(output_, name, true) != Shell::Opened::kFailed);
    Shell::ConsolePutText("Please wait...");
  }

 private:
  Shell::FileRecord& output_;
};

// What menu D does once the header and the key have been taken; the input holds the blocks alone.
void DecryptInChild(const Setup& setup, int workers) {
  const GmpFormat::Key& gmpKey = setup.wrongKey != nullptr ? *setup.wrongKey : *setup.key;
  const Encryption::Key key = KeyOf(gmpKey, gmpKey.d);
  Shell::FileRecord inputFile{};
  Shell::FileRecord outputFile{};
  OpenStoredName receiver(outputFile);
  Encryption::PlainSink sink(receiver, outputFile);
  OpenInput(inputFile, setup);
  LimitOutput(setup);
  RunLoop(setup, workers, [&](std::size_t w) {
    Encryption::DecryptBlocks(key, inputFile, sink, w);
  });
  Shell::ConsolePutLineEnd();
  Encryption::CheckFile(Shell::FileClose(inputFile));
  Encryption::CheckFile(Shell::FileClose(outputFile));
}

using ChildBody = void (*)(const Setup&, int);

// Runs the body in a child in a fresh directory holding the input; its standard output and error
// together are the screen, as in the program. A body that returns ends with status 0.
Outcome RunInChild(ChildBody body, const Setup& setup, int workers) {
  TestSupport::TempDir dir;
  TestSupport::WriteFile(dir / kInput, setup.input);
  const std::string screenPath = dir / "screen";
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int screen = open(screenPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (screen < 0 || chdir(dir.path().c_str()) != 0) _exit(3);
    dup2(screen, STDOUT_FILENO);
    dup2(screen, STDERR_FILENO);
    close(screen);
    body(setup, workers);
    _exit(0);
  }
  Outcome outcome;
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return outcome;
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  outcome.screen = TestSupport::ReadFile(screenPath);
  std::filesystem::remove(screenPath);
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    const std::string name = entry.path().filename().string();
    outcome.files[name] = TestSupport::ReadFile(dir / name);
  }
  return outcome;
}

// Runs one thread first, then every worker count, and expects them all alike; returns the first.
Outcome ExpectWorkersAlike(ChildBody body, const Setup& setup) {
  const Outcome reference = RunInChild(body, setup, kOneThread);
  for (const int workers : kWorkerCounts) {
    EXPECT_EQ(RunInChild(body, setup, workers), reference) << workers << " workers";
  }
  return reference;
}

// The blocks of the GMP encoder's file of the data under its stored name, without the header.
std::string EncryptedBlocks(const GmpFormat::Key& key, const std::string& data) {
  std::mt19937 random(9);
  const std::string file = GmpFormat::Encode(key, "K.KEY", GmpFormat::StreamHead(kStoredName, data),
                                             [&] { return static_cast<std::uint8_t>(random()); });
  return file.substr(GmpFormat::kHeaderStart.size() + 6);
}

enum class Size { kEmpty, kOne, kBlockMinusOne, kBlock, kBlockPlusOne, kDataEndsBlock, kMany };

const char* const kSizeNames[] = {"Empty",        "OneByte",            "BlockMinusOne", "Block",
                                  "BlockPlusOne", "DataEndsAtBlockEnd", "ManyBatches"};

std::size_t FileSize(Size size, std::size_t plain) {
  switch (size) {
    case Size::kEmpty:
      return 0;
    case Size::kOne:
      return 1;
    case Size::kBlockMinusOne:
      return plain - 1;
    case Size::kBlock:
      return plain;
    case Size::kBlockPlusOne:
      return plain + 1;
    // The name, its 0, the length and the data fill whole blocks; the closing 0 starts a new one.
    case Size::kDataEndsBlock: {
      const std::size_t head = kStoredName.size() + 5;
      return plain + (plain - head % plain) % plain;
    }
    // More than 7 workers hold in flight under any key.
    case Size::kMany:
      return (7 * Encryption::kChunksPerWorker * Encryption::kMaxChunkBlocks + 37) * plain + 3;
  }
  return 0;
}

class Pipeline : public testing::TestWithParam<std::tuple<int, Size>> {};

TEST_P(Pipeline, EncryptsAndDecryptsAsOneThreadDoes) {
  const auto [digits, size] = GetParam();
  const GmpFormat::Key& key = KeyOf(digits);
  const std::string data = Session::AwkwardBytes(FileSize(size, key.PlainBlockSize()), digits);

  const Outcome encrypted = ExpectWorkersAlike(EncryptInChild, From(key, data));
  ASSERT_EQ(encrypted.status, 0) << encrypted.screen;
  EXPECT_TRUE(GmpFormat::Decode(key, encrypted.files.at(kOutput)).data == data);

  const Outcome decrypted =
      ExpectWorkersAlike(DecryptInChild, From(key, EncryptedBlocks(key, data)));
  ASSERT_EQ(decrypted.status, 0) << decrypted.screen;
  EXPECT_TRUE(decrypted.files.at(kStoredName) == data);
}

INSTANTIATE_TEST_SUITE_P(
    KeysAndSizes, Pipeline,
    testing::Combine(testing::Values(7, 8, 10, 20, 100, 200),
                     testing::Values(Size::kEmpty, Size::kOne, Size::kBlockMinusOne, Size::kBlock,
                                     Size::kBlockPlusOne, Size::kDataEndsBlock, Size::kMany)),
    [](const testing::TestParamInfo<Pipeline::ParamType>& info) {
      return "Digits" + std::to_string(std::get<0>(info.param)) + "_" +
             kSizeNames[static_cast<int>(std::get<1>(info.param))];
    });

const std::string kFileError = "file error: aborting" + Session::kStopped;
// As kFileError, with the stop's reason line: the file and what the system said.
std::string FileError(const std::string& file, const std::string& reason) {
  return "file error: aborting\r\n" + Session::StoppedBecause(file + ": " + reason);
}
// What a read of a descriptor that takes nothing says (the input's place taken by an empty pipe).
const std::string kReadFault = FileError(kInput, "Resource temporarily unavailable");
// The input changed, or the encrypted file is cut short: the file error, with its reason.
const std::string kChanged = "file error: aborting\r\n" + Session::StoppedBecause("IN: changed while it was encrypted");
const std::string kCut = "file error: aborting\r\n" + Session::StoppedBecause("IN: ends in the middle of the encrypted data");
const std::string kWrongKey = "Error: Probable wrong key\r\n" +
                              Session::StoppedBecause("probable wrong key: the decrypted stream holds no file name");

struct FaultCase {
  const char* name;
  ChildBody body;
  // Builds the child's start from a 20-digit key, the data and the blocks of their encryption.
  using MakeSetup = std::function<Setup(const Key& key, const Bytes& data, const Bytes& blocks)>;
  MakeSetup setup;
  std::string screenEnd;  // how the one-thread run's screen ends
  int status;
  // How it ends under the 50-digit key, where that differs: its first block holds more of the
  // stream.
  std::optional<std::string> screenEndAt50 = std::nullopt;
  friend void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }
};

// A start whose input gives only its first `bytes` bytes, then fails.
FaultCase::MakeSetup ReadableFor(std::size_t bytes) {
  return [bytes](const Key& key, const Bytes& data, const Bytes&) {
    Setup s = From(key, data);
    s.readableBytes = bytes;
    return s;
  };
}

// Each case under a 20-digit key (blocks of 9 bytes, raised 8 at a time) and a 50-digit one (20
// bytes, raised 32 at a time on the vector road), so that the failures fall inside a chunk of the
// workers' at other places.
class Faults : public testing::TestWithParam<std::tuple<FaultCase, int>> {};

// The data take 16000 blocks, more than 7 workers hold in flight, and more than two file buffers
// of output; the failures come deep inside, where blocks before them are still being raised.
TEST_P(Faults, EndAsOneThreadDoes) {
  const auto& [c, digits] = GetParam();
  const GmpFormat::Key& key = KeyOf(digits);
  const std::string data = Session::AwkwardBytes(16000 * key.PlainBlockSize() - 20, 3);
  const Outcome reference =
      ExpectWorkersAlike(c.body, c.setup(key, data, EncryptedBlocks(key, data)));
  EXPECT_EQ(reference.status, c.status);
  const std::string& screenEnd = digits == 50 && c.screenEndAt50 ? *c.screenEndAt50 : c.screenEnd;
  EXPECT_TRUE(Session::EndsWith(reference.screen, screenEnd)) << reference.screen;
}

std::string Cut(const std::string& bytes, std::size_t keep) { return bytes.substr(0, keep); }

// Another key of the same size as the one the case runs under.
const GmpFormat::Key& OtherKey(const Key& key) {
  return &key == &KeyOf(20) ? KeyOf(20, 2) : KeyOf(50, 2);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Faults,
    testing::Combine(testing::Values(
        // Under the 20-digit key the first block holds the name alone, the second the first data
        // bytes; under the 50-digit one the first block holds them all.
        FaultCase{"EncryptReadFailsAtFirstDataByte", EncryptInChild,
                  ReadableFor(0),
                  "Please wait...+" + kReadFault, 1, "Please wait..." + kReadFault},
        FaultCase{"EncryptReadFailsDeepInside", EncryptInChild,
                  ReadableFor(4001),
                  "+" + kReadFault, 1},
        // Many chunks in: blocks before it are in flight in several workers' chunks.
        FaultCase{"EncryptReadFailsInALaterChunk", EncryptInChild,
                  ReadableFor(100001),
                  "+" + kReadFault, 1},
        // The input ends before its stated length, inside the last block, or goes on after it.
        FaultCase{"EncryptInputShorterThanStated", EncryptInChild,
                  [](const Key& key, const Bytes& data, const Bytes&) {
                    Setup s = From(key, data);
                    s.statedLength = data.size() + 5;
                    return s;
                  },
                  "+" + kChanged, 1},
        FaultCase{"EncryptInputLongerThanStated", EncryptInChild,
                  [](const Key& key, const Bytes& data, const Bytes&) {
                    Setup s = From(key, data);
                    s.statedLength = data.size() - 7 * key.PlainBlockSize() - 3;
                    return s;
                  },
                  "+" + kChanged, 1},
        FaultCase{"EncryptWriteFailsPastFileLimit", EncryptInChild,
                  [](const Key& key, const Bytes& data, const Bytes&) {
                    Setup s = From(key, data);
                    s.fileSizeLimit = 30000;
                    return s;
                  },
                  "+" + FileError(kOutput, "File too large"), 1},
        FaultCase{"DecryptWithWrongKey", DecryptInChild,
                  [](const Key& key, const Bytes&, const Bytes& blocks) {
                    Setup s = From(key, blocks);
                    s.wrongKey = &OtherKey(key);
                    return s;
                  },
                  kWrongKey, 1},
        FaultCase{"DecryptNoBlockAtAll", DecryptInChild,
                  [](const Key& key, const Bytes&, const Bytes&) {
                    return From(key, "");
                  },
                  "Please wait..." + kCut, 1},
        FaultCase{"DecryptLastBlockShortOfOneByte", DecryptInChild,
                  [](const Key& key, const Bytes&, const Bytes& blocks) {
                    return From(key, Cut(blocks, blocks.size() - 1));
                  },
                  "+" + kCut, 1},
        FaultCase{"DecryptCutDeepInside", DecryptInChild,
                  [](const Key& key, const Bytes&, const Bytes& blocks) {
                    return From(key, Cut(blocks, key.CipherBlockSize() * 400 + 4));
                  },
                  "+" + kCut, 1},
        FaultCase{"DecryptCutInALaterChunk", DecryptInChild,
                  [](const Key& key, const Bytes&, const Bytes& blocks) {
                    return From(key, Cut(blocks, key.CipherBlockSize() * 9000 + 4));
                  },
                  "+" + kCut, 1},
        FaultCase{"DecryptReadFailsAtNeededBlock", DecryptInChild,
                  [](const Key& key, const Bytes&, const Bytes& blocks) {
                    Setup s = From(key, blocks);
                    s.readableBytes = key.CipherBlockSize() * 500;
                    return s;
                  },
                  "+" + kReadFault, 1},
        FaultCase{"DecryptReadFailsOnlyAfterLastBlock", DecryptInChild,
                  [](const Key& key, const Bytes&, const Bytes& blocks) {
                    Setup s = From(key, blocks);
                    s.readableBytes = blocks.size();
                    return s;
                  },
                  "+\r\n", 0},
        FaultCase{"DecryptPartBlockAfterLastBlock", DecryptInChild,
                  [](const Key& key, const Bytes&, const Bytes& blocks) {
                    return From(key, blocks + "\x01\x02\x03");
                  },
                  "+\r\n", 0},
        FaultCase{"DecryptGarbageBlocksAfterLastBlock", DecryptInChild,
                  [](const Key& key, const Bytes&, const Bytes& blocks) {
                    return From(key, blocks + Session::AwkwardBytes(key.CipherBlockSize() * 40, 4));
                  },
                  "+\r\n", 0},
        FaultCase{"DecryptWriteFailsPastFileLimit", DecryptInChild,
                  [](const Key& key, const Bytes&, const Bytes& blocks) {
                    Setup s = From(key, blocks);
                    s.fileSizeLimit = 30000;
                    return s;
                  },
                  "+" + FileError(kStoredName, "File too large"), 1},
        FaultCase{"EncryptNoThreadAllowed", EncryptInChild,
                  [](const Key& key, const Bytes& data, const Bytes&) {
                    Setup s = From(key, data);
                    s.threadLimit = 1;
                    return s;
                  },
                  "", 0},
        FaultCase{"DecryptFewThreadsAllowed", DecryptInChild,
                  [](const Key& key, const Bytes&, const Bytes& blocks) {
                    Setup s = From(key, blocks);
                    s.threadLimit = 3;
                    return s;
                  },
                  "+\r\n", 0}),
                     testing::Values(20, 50)),
    [](const testing::TestParamInfo<Faults::ParamType>& info) {
      return std::string(std::get<0>(info.param).name) + "_Digits" +
             std::to_string(std::get<1>(info.param));
    });

// Where raising the blocks in groups could go wrong: streams whose blocks end inside a group, at
// its end and just after it; a read that fails inside a group or at its edges; a file that is cut,
// or goes on, after the block that ends the data, where the loop reads ahead of the stream's
// length. Every loop is held against what the format alone says the run leaves, not against the
// other loops.
namespace GroupEdges {

using Encryption::kGroupBlocks;
constexpr std::size_t kG = kGroupBlocks;
// The vector road's group at 50 digits, where the processor has it: the loops hand it 32 blocks.
constexpr std::size_t kV = MPC::kMaxPowerBatchBlocks;
constexpr std::size_t kHeadBytes = 13;  // the stored name, its 0 and the length
constexpr int kLoops[] = {kOneThread, 1, 2, 7};
// Setup is also a member of every test, as a trap for SetUp.
using ChildSetup = Setup;

// Data that make a stream of exactly this many blocks, the last one holding a filler byte.
std::string DataOf(const Key& key, std::size_t blocks, int digits) {
  return Session::AwkwardBytes(blocks * key.PlainBlockSize() - kHeadBytes - 2,
                               static_cast<unsigned>(digits));
}

std::string Pluses(std::size_t count) { return std::string(count, '+'); }

struct EncryptCase {
  const char* name;
  int digits;
  std::size_t blocks;
  std::size_t failingBlock;  // counted from 1: the block whose read of the input fails; 0: none
  friend void PrintTo(const EncryptCase& c, std::ostream* os) { *os << c.name; }
};

class EncryptGroups : public testing::TestWithParam<EncryptCase> {};

TEST_P(EncryptGroups, LeaveWhatTheFormatSays) {
  const EncryptCase& c = GetParam();
  const Key& key = KeyOf(c.digits);
  const std::size_t plain = key.PlainBlockSize();
  const std::string data = DataOf(key, c.blocks, c.digits);
  ChildSetup setup = From(key, data);
  if (c.failingBlock != 0) setup.readableBytes = (c.failingBlock - 1) * plain - kHeadBytes + 1;

  RandomNumbers::SetSeed(static_cast<std::int16_t>(Session::kSeed));
  const std::string file =
      GmpFormat::Encode(key, "K.KEY", GmpFormat::StreamHead(kStoredName, data),
                        [] { return static_cast<std::uint8_t>(RandomNumbers::Random(256)); });
  ASSERT_EQ(GmpFormat::Decode(key, file).blocks, c.blocks);
  Outcome expected;
  expected.files[kInput] = data;
  const std::size_t header = GmpFormat::kHeaderStart.size() + 6;
  if (c.failingBlock == 0) {
    expected.status = 0;
    expected.screen = "Please wait..." + Pluses(c.blocks) + "\r\n";
    for (int i = 0; i < 3; ++i) {
      expected.screen += std::to_string(RandomNumbers::Random(32700)) + " ";
    }
    expected.files[kOutput] = file;
  } else {
    const std::size_t written = c.failingBlock - 1;
    expected.status = 1;
    expected.screen = "Please wait..." + Pluses(written) + kReadFault;
    expected.files[kOutput] = file.substr(0, header + written * key.CipherBlockSize());
  }
  for (const int loop : kLoops) {
    EXPECT_EQ(RunInChild(EncryptInChild, setup, loop), expected) << loop << " workers";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EncryptGroups,
    testing::Values(EncryptCase{"EndsInsideGroup", 7, 2 * kG - 3, 0},
                    EncryptCase{"EndsAtGroupEnd", 7, 2 * kG, 0},
                    EncryptCase{"EndsJustAfterGroup", 7, 2 * kG + 1, 0},
                    EncryptCase{"EndsAtGroupEnd20Digits", 20, kG, 0},
                    EncryptCase{"ReadFailsInsideGroup", 7, 4 * kG, kG + 4},
                    EncryptCase{"ReadFailsAtGroupEnd", 7, 4 * kG, 2 * kG},
                    EncryptCase{"ReadFailsJustAfterGroup", 7, 4 * kG, 2 * kG + 1},
                    EncryptCase{"ReadFailsInFirstGroup20Digits", 20, 4 * kG, 3},
                    EncryptCase{"EndsInsideVectorGroup50Digits", 50, 2 * kV - 3, 0},
                    EncryptCase{"EndsJustAfterVectorGroup50Digits", 50, kV + 1, 0},
                    EncryptCase{"ReadFailsInsideVectorGroup50Digits", 50, 4 * kV, kV + 4},
                    EncryptCase{"ReadFailsJustAfterVectorGroup50Digits", 50, 4 * kV, 2 * kV + 1}),
    [](const testing::TestParamInfo<EncryptCase>& info) { return info.param.name; });

struct DecryptCase {
  const char* name;
  int digits;
  std::size_t blocks;
  std::size_t kept;   // whole blocks of the encryption in the input; at least blocks: all of them
  std::size_t extra;  // whole blocks of other bytes after them
  bool partBlock;     // a part of a block after those
  bool readFails;     // the bytes after the kept blocks are in the file, but reading them fails
  friend void PrintTo(const DecryptCase& c, std::ostream* os) { *os << c.name; }
};

class DecryptGroups : public testing::TestWithParam<DecryptCase> {};

TEST_P(DecryptGroups, LeaveWhatTheFormatSays) {
  const DecryptCase& c = GetParam();
  const Key& key = KeyOf(c.digits);
  const std::size_t plain = key.PlainBlockSize();
  const std::size_t cipher = key.CipherBlockSize();
  const std::string data = DataOf(key, c.blocks, c.digits);
  const std::string blocks = EncryptedBlocks(key, data);
  ASSERT_EQ(blocks.size(), c.blocks * cipher);
  const std::size_t kept = std::min(c.kept, c.blocks);
  std::string input = c.readFails ? blocks : blocks.substr(0, kept * cipher);
  input += Session::AwkwardBytes(c.extra * cipher, 5);
  if (c.partBlock) input += Session::AwkwardBytes(cipher - 1, 6);
  ChildSetup setup = From(key, input);
  if (c.readFails) setup.readableBytes = kept * cipher;

  // The dialogue comes with the block that holds the name's 0, before its +.
  const std::size_t beforeName = kStoredName.size() / plain;
  const bool complete = kept == c.blocks;
  Outcome expected;
  expected.status = complete ? 0 : 1;
  expected.files[kInput] = input;
  expected.screen = "Please wait..." + Pluses(std::min(beforeName, kept));
  if (kept > beforeName) {
    expected.screen += "\r\n[" + kStoredName + "]Please wait..." + Pluses(kept - beforeName);
    const std::size_t dataBytes = std::min(data.size(), kept * plain - kHeadBytes);
    expected.files[kStoredName] = data.substr(0, dataBytes);
  }
  // A cut file says so; a failed read has its reason from the file services.
  expected.screen += complete ? "\r\n" : c.readFails ? kReadFault : kCut;
  for (const int loop : kLoops) {
    EXPECT_EQ(RunInChild(DecryptInChild, setup, loop), expected) << loop << " workers";
  }
}

constexpr std::size_t kAll = ~std::size_t{0};

INSTANTIATE_TEST_SUITE_P(
    Cases, DecryptGroups,
    testing::Values(
        DecryptCase{"EndsInsideGroup", 7, 2 * kG - 3, kAll, 0, false, false},
        DecryptCase{"EndsAtGroupEnd", 7, 2 * kG, kAll, 0, false, false},
        DecryptCase{"EndsJustAfterGroup", 7, 2 * kG + 1, kAll, 0, false, false},
        // The stream's length is known only from the second block on, so the first group is read
        // ahead past the stream's end.
        DecryptCase{"ShortStreamThenPartBlock20Digits", 20, 3, kAll, 0, true, false},
        DecryptCase{"ShortStreamThenOtherBlocks20Digits", 20, 3, kAll, 3, true, false},
        DecryptCase{"ShortStreamThenFailingRead20Digits", 20, 3, kAll, 0, false, true},
        DecryptCase{"EndsInsideGroupThenPartBlock", 7, 2 * kG - 3, kAll, 0, true, false},
        DecryptCase{"CutInsideGroup", 7, 4 * kG, kG + 3, 0, true, false},
        DecryptCase{"CutAtGroupEnd", 7, 4 * kG, 2 * kG - 1, 0, false, false},
        DecryptCase{"CutJustAfterGroup", 7, 4 * kG, 2 * kG, 0, true, false},
        DecryptCase{"ReadFailsInsideGroup", 7, 4 * kG, kG + 3, 0, false, true},
        DecryptCase{"ReadFailsInFirstGroup20Digits", 20, 4 * kG, 2, 0, false, true},
        DecryptCase{"EndsInsideVectorGroup50Digits", 50, 2 * kV - 3, kAll, 0, false, false},
        DecryptCase{"CutInsideVectorGroup50Digits", 50, 4 * kV, kV + 3, 0, true, false},
        DecryptCase{"ReadFailsAtVectorGroupEnd50Digits", 50, 4 * kV, 2 * kV, 0, false, true}),
    [](const testing::TestParamInfo<DecryptCase>& info) { return info.param.name; });

}  // namespace GroupEdges

}  // namespace
