#pragma once

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sftp/session.h"

// Single SFTP requests on a shared channel with a time limit of their own and an optional
// cancel test, for walks that must stop between (and while waiting for) requests; and
// whole-folder listings that run on the channel's I/O thread, so that many can be in flight
// for one caller.
namespace brinvale::sftp {

// Answers true when the caller's work is to stop.
using StopTest = std::function<bool()>;

// How a waited-for request ended.
template <class T>
struct Awaited {
  enum class End { Done, TimedOut, Stopped };
  End end = End::Done;
  std::optional<client::Result<T>> result;  // set when Done

  bool done() const { return end == End::Done; }
  bool ok() const { return done() && result->ok(); }
};

// The pause between two looks at a stop test while a request is under way.
inline constexpr std::chrono::milliseconds kStopTestPeriod{50};

namespace detail {
template <class T>
Awaited<T> wait_for_reply(std::future<client::Result<T>>& reply, std::chrono::milliseconds limit, const StopTest& stop) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (stop && stop()) return {Awaited<T>::End::Stopped, std::nullopt};
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return {Awaited<T>::End::TimedOut, std::nullopt};
    const auto slice = std::min<std::chrono::steady_clock::duration>(deadline - now, kStopTestPeriod);
    if (reply.wait_for(slice) != std::future_status::ready) continue;
    try {
      return {Awaited<T>::End::Done, reply.get()};
    } catch (const std::future_error&) {
      // The channel went away before the request was sent.
      return {Awaited<T>::End::Done, client::Result<T>(client::SftpError::of(client::SftpError::Kind::Closed,
                                                                              "the session was closed"))};
    }
  }
}
}  // namespace detail

// Issues one request on the channel's I/O thread (`issue(engine, done)`) and waits for its
// reply at most `limit`, looking at `stop` first and every 50 ms. A reply that comes after
// the wait ended is dropped. Must not be called on the channel's I/O thread.
template <class T, class Issue>
Awaited<T> request_within(client::SftpSession& session, std::chrono::milliseconds limit, const StopTest& stop,
                          Issue issue) {
  auto promise = std::make_shared<std::promise<client::Result<T>>>();
  auto reply = promise->get_future();
  if (stop && stop()) return {Awaited<T>::End::Stopped, std::nullopt};
  if (auto dead = session.dead_error()) return {Awaited<T>::End::Done, client::Result<T>(*dead)};
  session.post([promise, issue = std::move(issue)](client::SftpEngine& engine) {
    issue(engine, [promise](client::Result<T> r) { promise->set_value(std::move(r)); });
  });
  return detail::wait_for_reply(reply, limit, stop);
}

using Listing = std::vector<client::NameEntry>;
using ListingDone = std::function<void(client::Result<Listing>)>;

// Lists a whole folder (open, read to the end, close) without blocking: the requests run on
// the channel's I/O thread and `done` is called there once, with every entry but "." and
// "..", or with the first error.
void list_dir_async(client::SftpSession& session, const std::string& path, ListingDone done);

// list_dir_async waited for as request_within waits.
Awaited<Listing> list_dir_within(client::SftpSession& session, const std::string& path,
                                 std::chrono::milliseconds limit, const StopTest& stop);

}  // namespace brinvale::sftp
