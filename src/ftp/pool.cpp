/*
 * Lends logged-in connections to transfer threads and takes them back under one mutex. Each
 * connection lent, or registered by the caller that opened it, must come back through checkin or
 * be given up by discard_checked_out, because waiting ends early only when the lent count reaches
 * 0.
 */
#include "ftp/pool.h"

#include <algorithm>

namespace brinvale::ftp {

std::optional<PooledFtpStream> FtpTransferPool::try_checkout_idle() {
  std::lock_guard lock(mutex_);
  if (idle_.empty()) return std::nullopt;
  PooledFtpStream connection = std::move(idle_.back());
  idle_.pop_back();
  ++checked_out_;
  return connection;
}

void FtpTransferPool::checkin(PooledFtpStream connection) {
  {
    std::lock_guard lock(mutex_);
    // After drain_all the count can be 0 while connections are still out; unguarded, it would
    // wrap.
    if (checked_out_ > 0) --checked_out_;
    if (idle_.size() < kMaxIdle) {
      idle_.push_back(std::move(connection));
      changed_.notify_one();
      return;
    }
    changed_.notify_all();
  }
  // Done after the lock is released, since QUIT waits on the network.
  if (connection.stream) connection.stream->quit();
}

void FtpTransferPool::discard_checked_out() {
  std::lock_guard lock(mutex_);
  const std::size_t before = checked_out_;
  if (checked_out_ > 0) --checked_out_;
  // When nothing is idle or lent any more, every waiter must wake and give up.
  if (before > 1 || !idle_.empty()) {
    changed_.notify_one();
  } else {
    changed_.notify_all();
  }
}

void FtpTransferPool::register_checked_out() {
  std::lock_guard lock(mutex_);
  ++checked_out_;
}

std::vector<PooledFtpStream> FtpTransferPool::drain_all() {
  std::lock_guard lock(mutex_);
  checked_out_ = 0;
  std::vector<PooledFtpStream> all = std::move(idle_);
  idle_.clear();
  changed_.notify_all();
  return all;
}

std::optional<PooledFtpStream> FtpTransferPool::wait_for_checked_in_stream(std::chrono::milliseconds limit,
                                                                            const std::function<bool()>& cancelled) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::unique_lock lock(mutex_);
  for (;;) {
    // Called with the mutex held, so it must not call this pool.
    if (cancelled && cancelled()) return std::nullopt;
    if (!idle_.empty()) {
      PooledFtpStream connection = std::move(idle_.back());
      idle_.pop_back();
      ++checked_out_;
      return connection;
    }
    const auto now = std::chrono::steady_clock::now();
    if (checked_out_ == 0 || now >= deadline) return std::nullopt;
    // With 450 ms left and no wake-up, the waits are 200, 200 and 50 ms.
    const auto slice = std::min<std::chrono::steady_clock::duration>(deadline - now, std::chrono::milliseconds(200));
    changed_.wait_for(lock, slice);
  }
}

std::size_t FtpTransferPool::idle_count() const {
  std::lock_guard lock(mutex_);
  return idle_.size();
}

std::size_t FtpTransferPool::checked_out_count() const {
  std::lock_guard lock(mutex_);
  return checked_out_;
}

}  // namespace brinvale::ftp
