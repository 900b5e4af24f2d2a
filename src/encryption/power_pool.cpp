#include "encryption/power_pool.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <span>
#include <thread>

#include "mpc/key_size.h"
#include "shell/processors.h"

namespace Encryption {

namespace {

// A power costs about one product per exponent bit, each growing with the square of the modulus.
std::uint64_t PowerWork(const PowerKey& key) {
  const std::uint64_t words = key.modulusWords;
  return std::max<std::uint64_t>(1, key.exponentBits * words * words);
}

// A chunk's work: sixteen powers under a key of MPC::kMaxKeyDigits digits, kMaxModulusWords words
// and exponents of about a bit fewer than the modulus's bits. Free workers share a chunk, so a long
// one holds nobody up.
constexpr std::uint64_t kChunkWork =
    16 * (MPC::kMaxModulusBits - 1) * MPC::kMaxModulusWords * MPC::kMaxModulusWords;
static_assert(kChunkWork == 16 * 664 * 42 * 42);

// Blocks raised together: a quarter of the chunk, at most a scalar group; a road that pays only in
// longer calls (the vector road) gets its whole groups, and chunks of up to four of them.
std::size_t GroupBlocksFor(const PowerKey& key, std::size_t chunkBlocks) {
  const std::size_t batch = MPC::PowerBatchBlocks(key);
  if (batch > kGroupBlocks) return std::min(batch, chunkBlocks);
  return std::clamp<std::size_t>(chunkBlocks / 4, 1, kGroupBlocks);
}

// Blocks a worker takes from a chunk at once: whole groups, as many as make up an eighth of a
// chunk's work. Where powers are cheap (the vector road under 50 digits: a group of 16 in about
// 4 us) fifteen workers taking one group each met on the chunk's counters every few hundred
// nanoseconds, and that contention held the file back (bench_pipeline, AMD EPYC, 15 processors,
// 64 MiB under 50 digits: 1.2-1.3 times the floor with a group a take, 1.09-1.16 with eight).
std::size_t TakeBlocksFor(const PowerKey& key, std::size_t groupBlocks, std::size_t chunkBlocks) {
  const std::uint64_t groupWork = groupBlocks * PowerWork(key);
  const std::uint64_t groups = (kChunkWork / 8 + groupWork - 1) / groupWork;
  return static_cast<std::size_t>(std::min<std::uint64_t>(chunkBlocks, groups * groupBlocks));
}

// Within `most` blocks. On the vector road a whole number of its groups, since a chunk's last few
// blocks would go the scalar road and take as long as a whole group.
std::size_t ChunkBlocksFor(const PowerKey& key, std::size_t most) {
  const std::size_t blocks = std::min(ChunkBlocks(key), most);
  const std::size_t batch = MPC::PowerBatchBlocks(key);
  if (batch <= kGroupBlocks) return blocks;
  const std::size_t longer = std::min({std::max(blocks, 4 * batch), kMaxChunkBlocks, most});
  return longer < batch ? longer : longer / batch * batch;
}

}  // namespace

std::size_t ChunkBlocks(const PowerKey& key) {
  const std::uint64_t blocks = kChunkWork / PowerWork(key);
  return static_cast<std::size_t>(std::clamp<std::uint64_t>(blocks, 1, kMaxChunkBlocks));
}

bool WorthWorkers(std::uint64_t blocks, const PowerKey& key) {
  // Under a modulus below 2^64 (keys of up to about 20 digits: at most 4 words and 64 exponent
  // bits) a power on the one-word road, several blocks at once, costs no more than what the main
  // thread spends on its block anyway (reading, writing, its + and the hand-over, about 0.3 us), so
  // workers would only slow it down; above it they gain more the larger the key.
  constexpr std::uint64_t kLeastWork = 64 * 4 * 4 + 1;
  // On the vector road a power is about a tenth as dear, but with the main thread only moving
  // bytes (0.04 to 0.09 us a block) workers sped a 50-digit file up 4 to 5 times on 15 processors
  // (work 166 * 11 * 11) and 1.5 to 1.9 times on 2, on this machine's bench_pipeline. Smaller
  // vector-road keys were not measured, so they keep to one thread.
  constexpr std::uint64_t kLeastVectorWork = 16 * 1024;
  const std::uint64_t least = key.road == MPC::PowerRoad::kVector ? kLeastVectorWork : kLeastWork;
  return PowerWork(key) >= least && blocks > 2 * std::uint64_t{ChunkBlocks(key)};
}

constinit std::array<PowerPool::Chunk, kMaxChunks> PowerPool::store_;

PowerPool::PowerPool(const PowerKey& key, std::size_t inBytes, std::size_t outBytes,
                     std::size_t workers)
    : key_(key),
      wanted_(std::min(workers, kMaxWorkers)),
      inBytes_(inBytes),
      outBytes_(outBytes),
      chunkBlocks_(ChunkBlocksFor(key, kChunkBytes / std::max(inBytes, outBytes))),
      groupBlocks_(GroupBlocksFor(key, chunkBlocks_)),
      takeBlocks_(TakeBlocksFor(key, groupBlocks_, chunkBlocks_)),
      capacity_(std::clamp<std::size_t>(wanted_ * kChunksPerWorker, 1, kMaxChunks)) {
  // No worker runs yet: the slots of an earlier pool are simply made empty.
  for (std::size_t i = 0; i < capacity_; ++i) {
    store_[i].sequence.store(kNoChunk, std::memory_order_relaxed);
    store_[i].workers.store(0, std::memory_order_relaxed);
    store_[i].done.store(false, std::memory_order_relaxed);
  }
  StartWorker();
}

void* PowerPool::RunWorker(void* pool) {
  static_cast<PowerPool*>(pool)->Work();
  return nullptr;
}

// A system that refuses another thread leaves the pool with the ones it has.
void PowerPool::StartWorker() {
  if (started_ == wanted_) return;
  if (Shell::StartWorkerThread(threads_[started_], &PowerPool::RunWorker, this)) {
    ++started_;
  } else {
    wanted_ = started_;
  }
}

PowerPool::~PowerPool() {
  stopping_.store(true);
  {
    const std::lock_guard lock(mutex_);
  }
  workReady_.notify_all();
  for (std::size_t i = 0; i < started_; ++i) Shell::JoinWorkerThread(threads_[i]);
}

void PowerPool::Wake(std::condition_variable& sleepers) {
  {
    const std::lock_guard lock(mutex_);
  }
  sleepers.notify_one();
}

std::span<char> PowerPool::Input(Chunk& chunk) const {
  return std::span(chunk.bytes).first(chunkBlocks_ * inBytes_);
}

std::span<char> PowerPool::Output(Chunk& chunk) const {
  return std::span(chunk.bytes).subspan(chunkBlocks_ * inBytes_, chunkBlocks_ * outBytes_);
}

std::span<char> PowerPool::NextInput() {
  return Input(store_[published_.load(std::memory_order_relaxed) % capacity_]);
}

void PowerPool::Submit(std::size_t blocks) {
  const std::size_t sequence = published_.load(std::memory_order_relaxed);
  Chunk& chunk = store_[sequence % capacity_];
  // The slot's previous chunk is done and taken back, but a worker that found no block left in it
  // may not have left it yet, nor one that came too late and is about to see that it holds no
  // chunk it wants. The input is not the workers' until the chunk is handed in, so it was safe to
  // fill.
  chunk.sequence.store(kNoChunk);
  while (chunk.workers.load() != 0) std::this_thread::yield();
  chunk.count = blocks;
  chunk.next.store(0, std::memory_order_relaxed);
  chunk.finished.store(0, std::memory_order_relaxed);
  chunk.done.store(false, std::memory_order_relaxed);
  chunk.sequence.store(sequence, std::memory_order_release);
  published_.store(sequence + 1);
  if (sleeping_.load() > 0) Wake(workReady_);
  // Another thread while the chunks not yet joined outnumber the workers free to join them.
  if (sequence + 1 - claimed_.load(std::memory_order_relaxed) >
      idle_.load(std::memory_order_relaxed)) {
    StartWorker();
  }
}

std::span<const char> PowerPool::WaitOldest() {
  // Long enough to cover a group of powers a worker is finishing, short enough that a main thread
  // waiting on the powers soon stops taking processor time; each round gives it away.
  constexpr auto kWaitBeforeSleep = std::chrono::microseconds(50);
  Chunk& chunk = store_[taken_ % capacity_];
  if (!chunk.done.load(std::memory_order_acquire)) {
    const auto until = std::chrono::steady_clock::now() + kWaitBeforeSleep;
    while (!chunk.done.load(std::memory_order_acquire) && std::chrono::steady_clock::now() < until) {
      std::this_thread::yield();
    }
  }
  if (!chunk.done.load(std::memory_order_acquire)) {
    std::unique_lock lock(mutex_);
    awaited_.store(&chunk);
    chunkDone_.wait(lock, [&chunk] { return chunk.done.load(); });
    awaited_.store(nullptr, std::memory_order_relaxed);
  }
  return Output(chunk).first(chunk.count * outBytes_);
}

void PowerPool::TakeOldest() { ++taken_; }

void PowerPool::NoMoreChunks() {
  // Asked on every turn of the loop once the input has ended: only the first one wakes anybody.
  if (ending_.load(std::memory_order_relaxed) || ending_.exchange(true)) return;
  {
    const std::lock_guard lock(mutex_);
  }
  workReady_.notify_all();
}

bool PowerPool::AwaitChunk(std::size_t seen) {
  // Long enough to cover the main thread's filling of a chunk of cheap powers, short enough that
  // an idle worker soon stops taking processor time. Each round gives the processor away, so that
  // on a machine with fewer processors than threads the main thread is never kept from running.
  constexpr auto kWaitBeforeSleep = std::chrono::microseconds(100);
  const auto more = [this, seen] {
    return stopping_.load() || ending_.load() || published_.load() != seen;
  };
  const auto until = std::chrono::steady_clock::now() + kWaitBeforeSleep;
  while (!more() && std::chrono::steady_clock::now() < until) std::this_thread::yield();
  if (!more()) {
    std::unique_lock lock(mutex_);
    sleeping_.fetch_add(1);
    workReady_.wait(lock, more);
    sleeping_.fetch_sub(1);
  }
  return !stopping_.load(std::memory_order_relaxed);
}

// The group's blocks from the chunk's input bytes to its output bytes, the numbers on this
// worker's stack.
static_assert(kGroupBlocks <= MPC::kMaxPowerBatchBlocks);

void PowerPool::RaiseGroup(Chunk& chunk, std::size_t first, std::size_t count) {
  std::array<KeyNumber, MPC::kMaxPowerBatchBlocks> numbers;
  const std::span group = std::span(numbers).first(count);
  const std::span<const char> input = Input(chunk);
  const std::span<char> output = Output(chunk);
  for (std::size_t i = 0; i < count; ++i) {
    BlockFromBytes(group[i], input.subspan((first + i) * inBytes_, inBytes_));
  }
  PowerModBlocks(group, group, key_);
  for (std::size_t i = 0; i < count; ++i) {
    BlockToBytes(output.subspan((first + i) * outBytes_, outBytes_), group[i]);
  }
}

void PowerPool::JoinChunk(std::size_t sequence) {
  Chunk& chunk = store_[sequence % capacity_];
  // Counted in before the slot is checked, and the main thread empties the slot before it looks at
  // the count: either it waits for this worker to leave, or this worker sees the slot empty (or
  // holding a later chunk) and leaves it untouched.
  chunk.workers.fetch_add(1);
  if (chunk.sequence.load() == sequence) {
    const std::size_t count = chunk.count;
    // Another sleeper is woken while the chunk has a group for it beyond the workers in it, so
    // that the main thread pays for one wake-up per chunk at most.
    const std::size_t takes = (count + takeBlocks_ - 1) / takeBlocks_;
    if (sleeping_.load(std::memory_order_relaxed) > 0 &&
        takes > chunk.workers.load(std::memory_order_relaxed)) {
      Wake(workReady_);
    }
    bool last = false;
    for (std::size_t i = 0;
         (i = chunk.next.fetch_add(takeBlocks_, std::memory_order_relaxed)) < count;) {
      const std::size_t n = std::min(takeBlocks_, count - i);
      for (std::size_t group = 0; group < n; group += groupBlocks_) {
        RaiseGroup(chunk, i + group, std::min(groupBlocks_, n - group));
      }
      last = chunk.finished.fetch_add(n, std::memory_order_acq_rel) + n == count;
    }
    // No block left here: the free workers go on to the next chunk.
    std::size_t expected = sequence;
    claimed_.compare_exchange_strong(expected, sequence + 1);
    if (last) {
      chunk.done.store(true);
      if (awaited_.load() == &chunk) Wake(chunkDone_);
    }
  }
  chunk.workers.fetch_sub(1);
}

// Chunks are joined in the order they came, so the oldest is always the first to be finished. A
// pool that stops (a run that ended early, on a failed write say) leaves the chunks not joined
// yet alone; one that has all its chunks lets each worker go once none is left to join.
void PowerPool::Work() {
  while (!stopping_.load(std::memory_order_relaxed)) {
    const std::size_t sequence = claimed_.load();
    if (sequence == published_.load()) {
      if (ending_.load()) return;
      idle_.fetch_add(1, std::memory_order_relaxed);
      const bool more = AwaitChunk(sequence);
      idle_.fetch_sub(1, std::memory_order_relaxed);
      if (!more) return;
      continue;
    }
    JoinChunk(sequence);
  }
}

}  // namespace Encryption
