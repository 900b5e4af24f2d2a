#include "encryption/power_pool.h"

#include <algorithm>
#include <system_error>

namespace CryptUtilities {

PowerPool::PowerPool(const KeyNumber& exponent, const KeyNumber& modulus, std::size_t workers)
    : exponent_(exponent),
      modulus_(modulus),
      wanted_(std::min(workers, kMaxWorkers)),
      capacity_(std::max<std::size_t>(1, wanted_ * kJobsPerWorker)) {
  StartWorker();
}

// A system that refuses another thread leaves the pool with the ones it has.
void PowerPool::StartWorker() {
  if (started_ == wanted_) return;
  try {
    threads_[started_] = std::thread(&PowerPool::Work, this);
    ++started_;
  } catch (const std::system_error&) {
    wanted_ = started_;
  }
}

PowerPool::~PowerPool() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  workReady_.notify_all();
  for (std::size_t i = 0; i < started_; ++i) threads_[i].join();
}

void PowerPool::Submit() {
  bool another = false;
  {
    const std::lock_guard lock(mutex_);
    ++submitted_;
    another = submitted_ - claimed_ > idle_;
  }
  workReady_.notify_one();
  if (another) StartWorker();
}

const KeyNumber& PowerPool::WaitOldest() {
  Job& job = jobs_[taken_ % capacity_];
  std::unique_lock lock(mutex_);
  mainWaiting_ = true;
  jobDone_.wait(lock, [&job] { return job.done; });
  mainWaiting_ = false;
  return job.result;
}

void PowerPool::TakeOldest() {
  Job& job = jobs_[taken_ % capacity_];
  const std::lock_guard lock(mutex_);
  job.done = false;
  ++taken_;
}

// Jobs are taken in the order they came, so the oldest is always the first to be started.
void PowerPool::Work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    workReady_.wait(lock, [this] { return stopping_ || claimed_ < submitted_; });
    --idle_;
    if (stopping_) return;
    Job& job = jobs_[claimed_ % capacity_];
    ++claimed_;
    lock.unlock();
    PowerMod(job.result, job.base, exponent_, modulus_);
    lock.lock();
    job.done = true;
    if (mainWaiting_ && &job == &jobs_[taken_ % capacity_]) jobDone_.notify_one();
  }
}

}  // namespace CryptUtilities
