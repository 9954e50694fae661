#pragma once

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <optional>

#include "base/result.h"
#include "sftp/error.h"

// Waiting for a reply with a time limit of the caller's own and a stop test, for work that
// must be able to give up between (and while waiting for) requests.
namespace brinvale::sftp::client {

// Answers true when the caller's work is to stop.
using StopTest = std::function<bool()>;

// How a waited-for request ended.
template <class T>
using Awaited = ::brinvale::Waited<T, SftpError>;

// The pause between two looks at a stop test while a request is under way.
inline constexpr std::chrono::milliseconds kStopTestPeriod{50};

// A time limit that never passes: the wait ends with the reply or the stop test.
inline constexpr std::chrono::milliseconds kNoTimeLimit = std::chrono::milliseconds::max();

// Waits for `reply` at most `limit`, looking at `stop` first and every 50 ms. A promise
// dropped unanswered (the channel went away before the request was sent) is a Closed error.
template <class T>
Awaited<T> await_reply(std::future<Result<T>>& reply, std::chrono::milliseconds limit, const StopTest& stop) {
  using Clock = std::chrono::steady_clock;
  const bool limited = limit != kNoTimeLimit;
  const auto deadline = limited ? Clock::now() + limit : Clock::time_point::max();
  for (;;) {
    if (stop && stop()) return {Awaited<T>::End::Stopped, std::nullopt};
    const auto now = Clock::now();
    if (now >= deadline) return {Awaited<T>::End::TimedOut, std::nullopt};
    if (!limited && !stop) {
      reply.wait();
    } else {
      Clock::duration slice = limited ? deadline - now : Clock::duration(kStopTestPeriod);
      if (stop) slice = std::min<Clock::duration>(slice, kStopTestPeriod);
      if (reply.wait_for(slice) != std::future_status::ready) continue;
    }
    try {
      return {Awaited<T>::End::Done, reply.get()};
    } catch (const std::future_error&) {
      return {Awaited<T>::End::Done, Result<T>(SftpError::of(SftpError::Kind::Closed, "the session was closed"))};
    }
  }
}

}  // namespace brinvale::sftp::client
