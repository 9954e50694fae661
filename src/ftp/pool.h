#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "ftp/client.h"

// A session's pool of idle logged-in transfer connections: at most 12, lent last in first
// out. A connection is either idle here or lent (counted in checked_out) to one caller.
namespace brinvale::ftp {

struct PooledFtpStream {
  std::unique_ptr<FtpClient> stream;
  bool binary = true;  // the connection's transfer type is TYPE I
};

class FtpTransferPool {
 public:
  static constexpr std::size_t kMaxIdle = 12;

  // The connection given back last, or nothing.
  std::optional<PooledFtpStream> try_checkout_idle();
  // Gives a lent connection back; beyond kMaxIdle it gets QUIT and is closed.
  void checkin(PooledFtpStream connection);
  // Gives up a lent connection that the caller dropped or drops.
  void discard_checked_out();
  // Registers a connection the caller opened for pool use as lent.
  void register_checked_out();
  // Every idle connection (for closing the session); nothing counts as lent afterwards.
  std::vector<PooledFtpStream> drain_all();
  // Waits up to `limit` (in slices of at most 200 ms, asking `cancelled` each time) for a
  // connection to be given back; nothing when none is lent, the time passed or the caller was
  // cancelled.
  std::optional<PooledFtpStream> wait_for_checked_in_stream(std::chrono::milliseconds limit,
                                                             const std::function<bool()>& cancelled);

  std::size_t idle_count() const;
  std::size_t checked_out_count() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<PooledFtpStream> idle_;
  std::size_t checked_out_ = 0;
};

}  // namespace brinvale::ftp
