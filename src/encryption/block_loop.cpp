#include "encryption/block_loop.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstddef>
#include <cstdio>
#include <optional>
#include <span>

#include "encryption/block_format.h"
#include "encryption/checked_file.h"
#include "encryption/power_group.h"
#include "encryption/power_pool.h"
#include "shell/processors.h"
#include "shell/stop_reason.h"
#include "shell/terminal.h"

namespace Encryption {

namespace {

// blocks() gives the blocks the file takes at most; asked only on a machine with processors to
// spare, since finding it may cost a system call.
template <typename Blocks>
std::size_t WorkersFor(const Key& key, Blocks blocks) {
  const std::size_t processors = Shell::ProcessorCount();
  if (processors > 1 && WorthWorkers(blocks(), key.power)) {
    return processors;
  }
  return kCallingThread;
}

// The +s of blocks done, shown a chunk's worth at a time: before anything else the loop shows
// (a question, an error) and before it ends, so that the screen reads as if each had come with
// its block.
class Progress {
 public:
  ~Progress() { Show(); }
  Progress() = default;
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  void Add(std::size_t blocks) { pending_ += blocks; }
  void Show() {
    Shell::ConsoleProgress(pending_);
    pending_ = 0;
  }

 private:
  std::size_t pending_ = 0;
};

// E's side of the loop: plain blocks filled from the source, cipher blocks written in order.
class Encrypting {
 public:
  Encrypting(const Key& key, PlainSource& source, Shell::FileRecord& output)
      : key_(key), source_(source), output_(output) {}

  std::size_t InBytes() const { return key_.plainBlockSize; }
  std::size_t OutBytes() const { return key_.cipherBlockSize; }

  bool MoreToRead() const { return !source_.Ended(); }

  // Up to `most` plain blocks into bytes, one after the other, while the source has more; count
  // is how many were filled. False when a block could not be.
  [[nodiscard]] bool ReadBlocks(std::span<char> bytes, std::size_t most, std::size_t& count) {
    const bool filled = source_.FillBlocks(bytes, InBytes(), most, count);
    read_ += count;
    if (!filled) failed_ = true;
    return filled;
  }

  // Cipher blocks, one after the other, to the output in one write; done is how many of them went
  // in whole. False when the write failed, at the block after those.
  [[nodiscard]] bool WriteBlocks(std::span<const char> cipher, std::size_t& done) {
    std::size_t count = 0;
    const bool written = Shell::FilePutBytes(output_, cipher, count);
    done = count / OutBytes();
    written_ += done;
    return written;
  }

  // Every block of the stream written; never after a failed fill.
  bool Finished() const { return !failed_ && source_.Ended() && written_ == read_; }

  // Nothing to show before the next block is written.
  static bool Quiet() { return true; }

  // A fill that failed has given its reason.
  static void ExplainIncomplete() {}

 private:
  const Key& key_;
  PlainSource& source_;
  Shell::FileRecord& output_;
  std::uint64_t read_ = 0;
  std::uint64_t written_ = 0;
  bool failed_ = false;
};

// D's side: cipher blocks read from the input, plain blocks taken by the sink in order. Reading
// ahead stops at the first block that cannot be read, which counts only if the stream needs it,
// and, once the stream's length is known, at the last block it needs.
class Decrypting {
 public:
  Decrypting(const Key& key, Shell::FileRecord& input, PlainSink& sink)
      : key_(key), input_(input), sink_(sink) {}

  std::size_t InBytes() const { return key_.cipherBlockSize; }
  std::size_t OutBytes() const { return key_.plainBlockSize; }

  bool MoreToRead() const { return read_ < needed_; }

  // As Encrypting's, in one read of the input: false when the file ended or a read failed before
  // the last block wanted was complete.
  [[nodiscard]] bool ReadBlocks(std::span<char> bytes, std::size_t most, std::size_t& count) {
    const std::uint64_t wanted = std::min<std::uint64_t>(most, needed_ - read_);
    std::size_t got = 0;
    const bool read = Shell::FileGetBytes(
        input_, bytes.first(static_cast<std::size_t>(wanted) * InBytes()), got);
    count = got / InBytes();
    read_ += count;
    // A short read that was no failure met the file's end: it counts only if the stream needs
    // what is missing.
    if (read && count < wanted) {
      cutShort_ = true;
      tail_ = got % InBytes();
    }
    return count == wanted;
  }

  // Plain blocks to the sink, as Encrypting's: all of them up to the one that ends the data in one
  // write once the sink takes data, else the first alone. Stops on a stored name that cannot be
  // one.
  [[nodiscard]] bool WriteBlocks(std::span<const char> plain, std::size_t& done) {
    bool written = true;
    if (sink_.TakingData()) {
      written = sink_.TakeBlocks(plain, OutBytes(), done);
    } else {
      written = sink_.Take(plain.first(OutBytes()));
      done = written ? 1 : 0;
    }
    taken_ += done;
    const std::uint64_t left = sink_.BlocksStillNeeded(key_.plainBlockSize);
    if (left != PlainSink::kUnknownBlocks) needed_ = taken_ + left;
    if (!written) writeFailed_ = true;
    return written;
  }

  bool Finished() const { return sink_.Ended(); }

  // Up to the stored name's end the sink may stop the program or ask the user.
  bool Quiet() const { return sink_.TakingData(); }

  // Why the run ended before the stream did, where no failure has said so: the file's end, unless
  // a write failed first. Blocks of another key's size seldom end where this key's do, and until
  // the stored name has come through nothing says that the key is right.
  void ExplainIncomplete() const {
    if (!cutShort_ || writeFailed_) return;
    Shell::SetStopReason(input_.DiskName());
    if (tail_ == 0 || sink_.TakingData()) {
      Shell::AppendStopReason(": ends in the middle of the encrypted data");
      return;
    }
    std::array<char, 160> fault{};
    std::snprintf(fault.data(), fault.size(),
                  ": made with another key, or cut short: its blocks come to %llu bytes, no whole "
                  "number of this key's blocks of %zu bytes",
                  static_cast<unsigned long long>(read_ * InBytes() + tail_), InBytes());
    Shell::AppendStopReason(fault.data());
  }

 private:
  const Key& key_;
  Shell::FileRecord& input_;
  PlainSink& sink_;
  std::uint64_t read_ = 0;
  std::uint64_t taken_ = 0;
  std::uint64_t needed_ = PlainSink::kUnknownBlocks;
  bool cutShort_ = false;
  std::size_t tail_ = 0;  // the bytes of the incomplete block at the file's end
  bool writeFailed_ = false;
};

// The write of a run of blocks, one after the other in bytes, with their +s gathered: the +s of
// the blocks written so far are shown before anything else the direction may show (a question, a
// stop). False when a write failed or the direction finished; finished is then true for the latter.
template <typename Direction>
[[nodiscard]] bool WriteRun(Direction& blocks, Progress& progress, std::span<const char> bytes,
                            bool& finished) {
  for (std::size_t at = 0; at < bytes.size();) {
    if (!blocks.Quiet()) progress.Show();
    std::size_t done = 0;
    const bool written = blocks.WriteBlocks(bytes.subspan(at), done);
    progress.Add(done);
    if (!written) return false;
    if (blocks.Finished()) {
      finished = true;
      return false;
    }
    at += done * blocks.OutBytes();
  }
  return true;
}

// A group at a time on this thread: its blocks read in one go, raised, then written in one go, as
// a pool's chunk is. False when the blocks ran out before the direction finished: a block could
// not be read, or a write failed, and the blocks before it have been written.
template <typename Direction>
bool RunBlocks(PowerGroup& powers, Direction& blocks) {
  Progress progress;
  std::array<char, MPC::kMaxPowerBatchBlocks * kBlockBytes> bytes;
  bool reading = true;
  for (;;) {
    if (reading && blocks.MoreToRead()) {
      std::size_t count = 0;
      reading = blocks.ReadBlocks(bytes, powers.Capacity(), count);
      for (std::size_t i = 0; i < count; ++i) {
        const std::span<const char> in =
            std::span<const char>(bytes).subspan(i * blocks.InBytes(), blocks.InBytes());
        FillBlock(powers.NextBase(), in.size(), [&](std::span<char> block) {
          std::copy(in.begin(), in.end(), block.begin());
          return true;
        });
        powers.Submit();
      }
    }
    if (powers.Empty()) return false;
    std::size_t packed = 0;
    while (!powers.Empty()) {
      UseBlockBytes(powers.WaitOldest(), blocks.OutBytes(), [&](std::span<const char> out) {
        std::copy(out.begin(), out.end(), bytes.begin() + static_cast<std::ptrdiff_t>(packed));
      });
      packed += blocks.OutBytes();
      powers.TakeOldest();
    }
    bool finished = false;
    if (!WriteRun(blocks, progress, std::span<const char>(bytes).first(packed), finished)) {
      return finished;
    }
    progress.Show();
  }
}

// As RunBlocks, with the blocks' bytes going to the pool's workers a chunk at a time, and their +s
// gathered: every file byte, question and stop comes as it would there, and the +s before it. A
// failed write ends the run as a block that could not be read does.
template <typename Direction>
bool RunChunks(PowerPool& pool, Direction& blocks) {
  Progress progress;
  bool reading = true;
  for (;;) {
    while (reading && blocks.MoreToRead() && !pool.Full()) {
      std::size_t count = 0;
      reading = blocks.ReadBlocks(pool.NextInput(), pool.ChunkBlocks(), count);
      if (count > 0) pool.Submit(count);
    }
    if (!reading || !blocks.MoreToRead()) pool.NoMoreChunks();
    if (pool.Empty()) return false;
    bool finished = false;
    if (!WriteRun(blocks, progress, pool.WaitOldest(), finished)) return finished;
    pool.TakeOldest();
    progress.Show();
  }
}

// Runs the blocks on `workers` worker threads, or with the powers on this thread when there are
// none or the system starts none, and stops on an incomplete run. The powers are gone (the workers
// joined) before the stop.
template <typename Direction>
void RunBlockLoop(const MPC::PowerKey& key, std::size_t workers, Direction& blocks) {
  const bool complete = [&] {
    if (workers > 0) {
      PowerPool pool(key, blocks.InBytes(), blocks.OutBytes(), workers);
      if (pool.Workers() > 0) {
        Shell::ConsolePutText("Please wait...");
        return RunChunks(pool, blocks);
      }
    }
    PowerGroup group(key);
    Shell::ConsolePutText("Please wait...");
    return RunBlocks(group, blocks);
  }();
  if (!complete) {
    if (Shell::StopReason().empty()) blocks.ExplainIncomplete();
    FileError();
  }
}

// The whole cipher blocks from the input's position on; kUnknownBlocks where that cannot be had.
std::uint64_t CipherBlocksLeft(const Key& key, Shell::FileRecord& input) {
  const std::optional<std::uint64_t> size = Shell::FileBytesLeft(input);
  if (!size || *size > 0xFFFF'FFFFu) return PlainSink::kUnknownBlocks;
  return *size / key.cipherBlockSize;
}

}  // namespace

std::size_t EncryptionWorkers(const Key& key, const PlainSource& source) {
  return WorkersFor(key, [&] { return source.Blocks(key.plainBlockSize); });
}

std::size_t DecryptionWorkers(const Key& key, Shell::FileRecord& input) {
  return WorkersFor(key, [&] { return CipherBlocksLeft(key, input); });
}

void EncryptBlocks(const Key& key, PlainSource& source, Shell::FileRecord& output,
                   std::size_t workers) {
  Encrypting blocks(key, source, output);
  Shell::ConsoleProgressJob(source.Blocks(key.plainBlockSize));
  RunBlockLoop(key.power, workers, blocks);
}

void DecryptBlocks(const Key& key, Shell::FileRecord& input, PlainSink& sink,
                   std::size_t workers) {
  Decrypting blocks(key, input, sink);
  const std::uint64_t count = CipherBlocksLeft(key, input);
  Shell::ConsoleProgressJob(count == PlainSink::kUnknownBlocks ? 0 : count);
  RunBlockLoop(key.power, workers, blocks);
}

}  // namespace Encryption
