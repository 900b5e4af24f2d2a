#include "encryption/block_loop.h"

#include <cstdint>
#include <optional>
#include <span>

#include "encryption/checked_file.h"
#include "encryption/power_group.h"
#include "encryption/power_pool.h"
#include "shell/processors.h"
#include "shell/terminal.h"

namespace Encryption {

namespace {

// blocks() gives the blocks the file takes at most; asked only on a machine with processors to
// spare, since finding it may cost a system call.
template <typename Blocks>
std::size_t WorkersFor(const Key& key, Blocks blocks) {
  const std::size_t processors = System::ProcessorCount();
  if (processors > 1 && WorthWorkers(blocks(), key.power)) {
    return processors;
  }
  return kCallingThread;
}

// E's side of the loop: plain blocks filled from the source, cipher blocks written in order.
class Encrypting {
 public:
  Encrypting(const Key& key, PlainSource& source, FileSystem::FileRecord& output)
      : key_(key), source_(source), output_(output) {}

  bool MoreToRead() const { return !source_.Ended(); }

  [[nodiscard]] bool Read(KeyNumber& block) {
    if (!FillBlock(block, key_.plainBlockSize,
                   [&](std::span<char> plain) { return source_.Fill(plain); })) {
      failed_ = true;
      return false;
    }
    ++read_;
    return true;
  }

  void Write(const KeyNumber& block) {
    UseBlockBytes(block, key_.cipherBlockSize, [&](std::span<const char> cipher) {
      CheckFile(FileSystem::FilePutBytes(output_, cipher));
    });
    ++written_;
  }

  // Every block of the stream written; never after a failed fill.
  bool Finished() const { return !failed_ && source_.Ended() && written_ == read_; }

 private:
  const Key& key_;
  PlainSource& source_;
  FileSystem::FileRecord& output_;
  std::uint64_t read_ = 0;
  std::uint64_t written_ = 0;
  bool failed_ = false;
};

// D's side: cipher blocks read from the input, plain blocks taken by the sink in order. Reading
// ahead stops at the first block that cannot be read, which counts only if the stream needs it,
// and, once the stream's length is known, at the last block it needs.
class Decrypting {
 public:
  Decrypting(const Key& key, FileSystem::FileRecord& input, PlainSink& sink)
      : key_(key), input_(input), sink_(sink) {}

  bool MoreToRead() const { return read_ < needed_; }

  // False when the file ended or a read failed before the block was complete.
  [[nodiscard]] bool Read(KeyNumber& block) {
    if (!FillBlock(block, key_.cipherBlockSize, [&](std::span<char> cipher) {
          std::size_t got = 0;
          FileSystem::FileGetBytes(input_, cipher, got);
          return got == cipher.size();
        })) {
      return false;
    }
    ++read_;
    return true;
  }

  void Write(const KeyNumber& block) {
    UseBlockBytes(block, key_.plainBlockSize,
                  [&](std::span<const char> plain) { sink_.Take(plain); });
    ++taken_;
    const std::uint64_t left = sink_.BlocksStillNeeded(key_.plainBlockSize);
    if (left != PlainSink::kUnknownBlocks) needed_ = taken_ + left;
  }

  bool Finished() const { return sink_.Ended(); }

 private:
  const Key& key_;
  FileSystem::FileRecord& input_;
  PlainSink& sink_;
  std::uint64_t read_ = 0;
  std::uint64_t taken_ = 0;
  std::uint64_t needed_ = PlainSink::kUnknownBlocks;
};

// Blocks are read ahead while the powers (a PowerPool's workers, or a PowerGroup on this thread)
// raise them; each is written, with its +, once it and every block before it are done. False when
// the blocks ran out before the direction finished: a block could not be read, and the blocks
// before it have been written.
template <typename Powers, typename Direction>
bool RunBlocks(Powers& powers, Direction& blocks) {
  bool reading = true;
  for (;;) {
    while (reading && blocks.MoreToRead() && !powers.Full()) {
      reading = blocks.Read(powers.NextBase());
      if (!reading) break;
      powers.Submit();
    }
    powers.Flush();
    if (powers.Empty()) return false;
    blocks.Write(powers.WaitOldest());
    powers.TakeOldest();
    Terminal::ConsoleProgress(1);
    if (blocks.Finished()) return true;
  }
}

// Runs the blocks on `workers` worker threads, or with the powers on this thread when there are
// none or the system starts none, and stops on an incomplete run. The powers are gone (the workers
// joined) before the stop.
template <typename Direction>
void RunBlockLoop(const MPC::PowerKey& key, std::size_t workers, Direction& blocks) {
  const bool complete = [&] {
    if (workers > 0) {
      PowerPool pool(key, workers);
      if (pool.Workers() > 0) {
        Terminal::ConsolePutText("Please wait...");
        return RunBlocks(pool, blocks);
      }
    }
    PowerGroup group(key);
    Terminal::ConsolePutText("Please wait...");
    return RunBlocks(group, blocks);
  }();
  if (!complete) FileError();
}

}  // namespace

std::size_t EncryptionWorkers(const Key& key, const PlainSource& source) {
  return WorkersFor(key, [&] { return source.Blocks(key.plainBlockSize); });
}

std::size_t DecryptionWorkers(const Key& key, FileSystem::FileRecord& input) {
  return WorkersFor(key, [&]() -> std::uint64_t {
    const std::optional<std::uint64_t> size = FileSystem::FileGetSize(input);
    if (!size || *size > 0xFFFF'FFFFu) return PlainSink::kUnknownBlocks;
    return *size / key.cipherBlockSize;
  });
}

void EncryptBlocks(const Key& key, PlainSource& source, FileSystem::FileRecord& output,
                   std::size_t workers) {
  Encrypting blocks(key, source, output);
  RunBlockLoop(key.power, workers, blocks);
}

void DecryptBlocks(const Key& key, FileSystem::FileRecord& input, PlainSink& sink,
                   std::size_t workers) {
  Decrypting blocks(key, input, sink);
  RunBlockLoop(key.power, workers, blocks);
}

}  // namespace Encryption
