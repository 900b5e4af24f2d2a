// Worker threads that raise blocks to the key's power while the main thread reads and writes the
// files: blocks go in and their powers come back strictly in the order they were handed in.
//
// Blocks travel in chunks, so that the threads meet once per chunk rather than once per block:
// with a small key a power takes less time than waking a thread, and a chunk holds as many blocks
// as make up about sixteen powers under a 200-digit key (at most kMaxChunkBlocks). Waking a worker
// costs the main thread a system call, and on a busy machine the worker's wait for a processor
// too, so chunks of cheap powers are long.
//
// Workers take the blocks of the oldest chunk a few at a time (raised together by PowerModBlocks),
// several workers in one chunk when they are free: a worker that gets less of its processor than
// the others (a neighbour's program on it) then holds the results back by at most one such group,
// not by a whole chunk.
//
// The main thread alone fills a block's base and reads its result; a worker touches only the
// chunk it joined and the key, which is copied in at the start and only read after that. The chunks
// live in static storage of their own, which only one pool at a time uses: it is too large for a
// thread's stack, and the pages of chunks a run never uses are never touched. The pool is meant to
// live on the stack of a block loop: a stop in the middle of the loop ends the process without
// unwinding it, so the workers never see the key freed, and a normal end of the loop (or an
// unwinding) stops and joins them.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>

#include "encryption/power_group.h"
#include "mpc/power_mod.h"

namespace Encryption {

inline constexpr std::size_t kMaxWorkers = 64;
// Enough chunks in flight that a worker seldom waits for the main thread, and few enough that the
// memory does not depend on the file.
inline constexpr std::size_t kChunksPerWorker = 3;
inline constexpr std::size_t kMaxChunkBlocks = 64;

// Blocks per chunk for this key: about sixteen 200-digit powers' work, from 1 to kMaxChunkBlocks.
std::size_t ChunkBlocks(const PowerKey& key);

// Whether a file of this many blocks gains anything from workers under this key: not when its
// powers cost less than the reading and writing around them, nor when it is two chunks or fewer.
bool WorthWorkers(std::uint64_t blocks, const PowerKey& key);

class PowerPool {
 public:
  // Room for up to `workers` threads (at most kMaxWorkers). One starts at once, the others as the
  // chunks handed in outnumber the idle ones, so that a file of a few blocks starts few threads.
  // Workers() is 0 when the system refused even the first.
  PowerPool(const PowerKey& key, std::size_t workers);
  ~PowerPool();
  PowerPool(const PowerPool&) = delete;
  PowerPool& operator=(const PowerPool&) = delete;

  std::size_t Workers() const { return started_; }

  // No room for another block until the oldest chunk has been taken back.
  bool Full() const { return published_ - taken_ == capacity_; }
  // Every block handed in has been taken back.
  bool Empty() const { return published_ == taken_ && filled_ == 0; }

  // The base of the next block, to be filled while !Full(), then handed in with Submit; a chunk
  // goes to the workers when it is full or at Flush.
  KeyNumber& NextBase() { return store_[published_ % capacity_].bases[filled_]; }
  void Submit();
  // Hands the chunk being filled to the workers, however few blocks it holds: no more blocks
  // follow for now.
  void Flush();

  // The power of the oldest block handed in and not taken back; waits until it is ready. It stays
  // valid until TakeOldest.
  const KeyNumber& WaitOldest();
  void TakeOldest();

 private:
  struct alignas(64) Chunk {
    std::array<KeyNumber, kMaxChunkBlocks> bases{};
    std::array<KeyNumber, kMaxChunkBlocks> results{};
    // count is set, and next and finished reset, when the chunk is handed in: under mutex_, with
    // no worker in the slot.
    std::size_t count = 0;
    std::atomic<std::size_t> next = 0;      // the next block a worker takes
    std::atomic<std::size_t> finished = 0;  // blocks whose powers are done
    std::size_t workers = 0;                // workers in the chunk; under mutex_
    // Set by the worker that finished the last block, under mutex_ (for the wait); read by the
    // main thread without it while the workers are ahead.
    std::atomic<bool> done = false;
  };

  void StartWorker();
  void Work();

  PowerKey key_;
  static std::array<Chunk, kMaxWorkers * kChunksPerWorker> store_;
  std::array<std::thread, kMaxWorkers> threads_{};
  std::size_t wanted_ = 0;
  std::size_t started_ = 0;
  std::size_t chunkBlocks_ = 1;
  // Blocks a worker takes from a chunk at a time: raised together, yet few enough that a chunk is
  // still shared by several free workers.
  std::size_t groupBlocks_ = 1;
  std::size_t capacity_ = 1;  // chunks in flight
  // The main thread's own: blocks in the chunk being filled, and blocks of the oldest chunk
  // already taken back.
  std::size_t filled_ = 0;
  std::size_t takenInOldest_ = 0;
  // Chunk counts since the start; a chunk's slot is its count modulo capacity_. Changed under
  // mutex_ only; the main thread reads published_ and taken_, which only it changes, without it.
  // claimed_ is the chunk that free workers join, until one of them finds no block left in it.
  std::size_t published_ = 0;
  std::size_t claimed_ = 0;
  std::size_t taken_ = 0;
  std::size_t idle_ = 0;
  bool stopping_ = false;
  // The chunk the main thread waits on (to be done, or for its slot to be left), or none; only the
  // workers in it wake the main thread.
  const Chunk* awaited_ = nullptr;
  std::mutex mutex_;
  std::condition_variable workReady_;
  std::condition_variable chunkDone_;
};

}  // namespace Encryption
