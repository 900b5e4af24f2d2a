// Worker threads that turn chunks of block bytes into the bytes of their powers while the main
// thread reads and writes the files: the main thread only moves bytes, each chunk's input in one
// area and its output in another, and the chunks come back strictly in the order they were handed
// in. The workers make the numbers from the bytes, raise them to the key's power and store the
// results' bytes, so that the main thread never touches a number (nor the cache lines a worker
// wrote it into).
//
// Blocks travel in chunks, so that the threads meet once per chunk rather than once per block: a
// chunk holds as many blocks as make up about sixteen powers under a 200-digit key, bounded by its
// bytes. Waking a sleeping worker costs the main thread a system call, and on a busy machine the
// worker's wait for a processor too, so a worker that runs out of chunks first waits a little
// while, giving its processor away meanwhile, before it sleeps; the main thread wakes at most one
// sleeper per chunk, and a woken worker wakes the next while the chunk has blocks to spare.
//
// Workers take the blocks of the oldest chunk a few groups at a time (each group raised together by
// PowerModBlocks), several workers in one chunk when they are free: a worker that gets less of its
// processor than the others (a neighbour's program on it) then holds the results back by at most
// one such take, not by a whole chunk.
//
// The main thread alone fills a chunk's input and reads its output; a worker touches only the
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
#include <span>

#include "encryption/block_format.h"
#include "encryption/power_group.h"
#include "mpc/power_mod.h"
#include "shell/processors.h"

namespace Encryption {

inline constexpr std::size_t kMaxWorkers = 64;
// Enough chunks in flight that a worker seldom waits for the main thread, nor the others for a
// worker that lost its processor for a while to another program (the oldest chunk holds the
// output back), and few enough that the memory depends neither on the file nor much on the
// processors: at most kMaxChunks. Under small keys a chunk is bounded by its bytes, and the main
// thread's work for each chunk it hands in and takes back counted: chunks of up to 24 KiB, four a
// worker, left it less of that than twice as many of 12 KiB (bench_pipeline, AMD EPYC, 13
// processors, 50 digits: 1.08 and 1.09 times the floor for D and E of 64 MiB against 1.12 and
// 1.13), with the same bytes in flight.
inline constexpr std::size_t kChunksPerWorker = 4;
inline constexpr std::size_t kMaxChunks = 128;
inline constexpr std::size_t kMaxChunkBlocks = 1024;
// The bytes of a chunk's input, and of its output: what its blocks take at most.
inline constexpr std::size_t kChunkBytes = 24 * 1024;

// Blocks per chunk for this key: about sixteen 200-digit powers' work, from 1 to kMaxChunkBlocks.
std::size_t ChunkBlocks(const PowerKey& key);

// Whether a file of this many blocks gains anything from workers under this key: not when its
// powers cost less than the reading and writing around them, nor when it is two chunks or fewer.
bool WorthWorkers(std::uint64_t blocks, const PowerKey& key);

class PowerPool {
 public:
  // Room for up to `workers` threads (at most kMaxWorkers) turning blocks of inBytes into blocks
  // of outBytes (each from 1 to kBlockBytes). One starts at once, the others as the chunks handed
  // in outnumber the idle ones, so that a file of a few blocks starts few threads. Workers() is 0
  // when the system refused even the first.
  PowerPool(const PowerKey& key, std::size_t inBytes, std::size_t outBytes, std::size_t workers);
  ~PowerPool();
  PowerPool(const PowerPool&) = delete;
  PowerPool& operator=(const PowerPool&) = delete;

  std::size_t Workers() const { return started_; }
  // The most blocks a chunk holds.
  std::size_t ChunkBlocks() const { return chunkBlocks_; }

  // No room for another chunk until the oldest one has been taken back.
  bool Full() const { return published_.load(std::memory_order_relaxed) - taken_ == capacity_; }
  // Every chunk handed in has been taken back.
  bool Empty() const { return published_.load(std::memory_order_relaxed) == taken_; }

  // The input of the next chunk, ChunkBlocks() blocks of inBytes one after the other, to be filled
  // while !Full(); then its first `blocks` blocks (at least one) go to the workers with Submit.
  std::span<char> NextInput();
  void Submit(std::size_t blocks);

  // No chunk comes after those handed in: a worker that finds none left to join ends, rather than
  // going to sleep, so that the pool's end does not wait for sleepers to wake and leave.
  void NoMoreChunks();

  // The output of the oldest chunk handed in and not taken back, its blocks' powers of outBytes
  // each; waits until they are all done. It stays valid until TakeOldest.
  std::span<const char> WaitOldest();
  void TakeOldest();

 private:
  // Which chunk a slot holds while it is being filled again: none.
  static constexpr std::size_t kNoChunk = ~std::size_t{0};

  struct alignas(64) Chunk {
    // count is set, and next, finished and done reset, by the main thread while sequence is
    // kNoChunk and no worker is in the slot; sequence then names the chunk (a release), and a
    // worker that joins checks it after counting itself in workers.
    // Every member starts at zero, so that the store is zero-initialized before the program starts
    // rather than set up by code at each start (touching a page per chunk); the pool empties the
    // slots it uses.
    std::size_t count = 0;
    std::atomic<std::size_t> sequence = 0;
    std::atomic<std::size_t> workers = 0;   // workers in the slot, for the slot's reuse
    std::atomic<std::size_t> next = 0;      // the next block a worker takes
    std::atomic<std::size_t> finished = 0;  // blocks whose powers are done
    std::atomic<bool> done = false;         // set by the worker that finished the last block
    // The input's blocks, then right after them the output's, so that a chunk of few or short
    // blocks takes few pages; on cache lines of their own, away from the counters.
    alignas(64) std::array<char, 2 * kChunkBytes> bytes{};
  };

  static void* RunWorker(void* pool);
  void StartWorker();
  void Work();
  // A worker that found no chunk past `seen`: a short wait for one, giving the processor away,
  // then sleep until there is one or the pool stops. False when it stops.
  bool AwaitChunk(std::size_t seen);
  // The blocks of the chunk numbered `sequence`, a group at a time, if the slot still holds it.
  void JoinChunk(std::size_t sequence);
  void RaiseGroup(Chunk& chunk, std::size_t first, std::size_t count);
  // Wakes one sleeping worker, or the main thread, through the mutex, so that a wait that has just
  // found nothing to do cannot miss it.
  void Wake(std::condition_variable& sleepers);
  std::span<char> Input(Chunk& chunk) const;
  std::span<char> Output(Chunk& chunk) const;

  PowerKey key_;
  static std::array<Chunk, kMaxChunks> store_;
  std::array<Shell::WorkerThread, kMaxWorkers> threads_{};
  std::size_t wanted_ = 0;
  std::size_t started_ = 0;
  std::size_t inBytes_ = 1;
  std::size_t outBytes_ = 1;
  std::size_t chunkBlocks_ = 1;
  // Blocks raised together, at most MPC::kMaxPowerBatchBlocks; and blocks a worker takes from a
  // chunk at once, whole groups: few enough that a chunk is still shared by several free workers.
  std::size_t groupBlocks_ = 1;
  std::size_t takeBlocks_ = 1;
  std::size_t capacity_ = 1;  // chunks in flight
  // Chunk counts since the start; a chunk's slot is its count modulo capacity_. The main thread
  // alone changes published_ and taken_. claimed_ is the chunk that free workers join, moved on by
  // the first of them to find no block left in it; it never passes published_.
  //
  // Workers and the main thread meet without a lock on the way of the blocks: the mutex serves
  // only a thread about to sleep and the one that wakes it. Each side of a sleep stores its own
  // flag (sleeping_ or awaited_, against published_ or done) and then reads the other's, all
  // sequentially consistent, so that of a sleeper and its waker at least one sees the other.
  std::atomic<std::size_t> published_ = 0;
  std::atomic<std::size_t> claimed_ = 0;
  std::size_t taken_ = 0;
  std::atomic<std::size_t> idle_ = 0;      // workers out of chunks, waiting or asleep
  std::atomic<std::size_t> sleeping_ = 0;  // those of them asleep on workReady_
  std::atomic<bool> stopping_ = false;
  std::atomic<bool> ending_ = false;  // no chunk comes after those published
  // The chunk the main thread sleeps on, or none.
  std::atomic<const Chunk*> awaited_ = nullptr;
  std::mutex mutex_;
  std::condition_variable workReady_;
  std::condition_variable chunkDone_;
};

}  // namespace Encryption
