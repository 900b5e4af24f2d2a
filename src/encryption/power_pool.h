// Worker threads that raise blocks to the key's power while the main thread reads and writes the
// files: blocks go in and their powers come back strictly in the order they were handed in.
//
// The main thread alone fills a job's base and reads its result; a worker touches only the job it
// took and the key, which is copied in at the start and only read after that. The pool is meant to
// live on the stack of a block loop: a stop in the middle of the loop ends the process without
// unwinding it, so the workers never see their jobs or the key freed, and a normal end of the loop
// stops and joins them.
#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>

#include "mpc/crypt_utilities.h"

namespace CryptUtilities {

inline constexpr std::size_t kMaxWorkers = 64;
// Enough jobs in flight that a worker seldom waits for the main thread, and few enough that the
// memory does not depend on the file.
inline constexpr std::size_t kJobsPerWorker = 4;

class PowerPool {
 public:
  // Room for up to `workers` threads (at most kMaxWorkers). One starts at once, the others as the
  // blocks handed in outnumber the idle ones, so that a file of a few blocks starts few threads.
  // Workers() is 0 when the system refused even the first.
  PowerPool(const KeyNumber& exponent, const KeyNumber& modulus, std::size_t workers);
  ~PowerPool();
  PowerPool(const PowerPool&) = delete;
  PowerPool& operator=(const PowerPool&) = delete;

  std::size_t Workers() const { return started_; }

  // Every job holds a block whose power has not been taken back yet.
  bool Full() const { return submitted_ - taken_ == capacity_; }
  bool Empty() const { return submitted_ == taken_; }

  // The base of the next job, to be filled while !Full(), then handed in with Submit.
  KeyNumber& NextBase() { return jobs_[submitted_ % capacity_].base; }
  void Submit();

  // The power of the oldest block handed in and not taken back; waits until it is ready. It stays
  // valid until TakeOldest.
  const KeyNumber& WaitOldest();
  void TakeOldest();

 private:
  struct alignas(64) Job {
    KeyNumber base{};
    KeyNumber result{};
    bool done = false;
  };

  void StartWorker();
  void Work();

  KeyNumber exponent_;
  KeyNumber modulus_;
  std::array<Job, kMaxWorkers * kJobsPerWorker> jobs_{};
  std::array<std::thread, kMaxWorkers> threads_{};
  std::size_t wanted_ = 0;
  std::size_t started_ = 0;  // the main thread's own
  std::size_t capacity_ = 1;
  // Counts since the start; a job's slot is its count modulo capacity_. Changed under mutex_ only;
  // the main thread reads submitted_ and taken_, which only it changes, without it.
  std::size_t submitted_ = 0;
  std::size_t claimed_ = 0;
  std::size_t taken_ = 0;
  std::size_t idle_ = 0;
  bool stopping_ = false;
  bool mainWaiting_ = false;
  std::mutex mutex_;
  std::condition_variable workReady_;
  std::condition_variable jobDone_;
};

}  // namespace CryptUtilities
