#pragma once

#include <chrono>
#include <future>
#include <memory>

#include "sftp/awaited.h"
#include "sftp/session.h"

// Single SFTP requests on a shared channel with a time limit of their own and an optional
// cancel test, for walks that must stop between (and while waiting for) requests. Whole
// folders are read with the client's folder reader (sftp/dir_reader.h).
namespace brinvale::sftp {

using client::Awaited;
using client::kStopTestPeriod;
using client::StopTest;

// Issues one request on the channel's I/O thread (`issue(engine, done)`) and waits for its
// reply at most `limit`, looking at `stop` first and every 50 ms. A reply that comes after
// the wait ended is dropped, so everything `issue` needs is captured by value. A dead
// session, or a call on the channel's I/O thread (where the wait would block the reply),
// is answered at once with its error.
template <class T, class Issue>
Awaited<T> request_within(client::SftpSession& session, std::chrono::milliseconds limit, const StopTest& stop,
                          Issue issue) {
  auto promise = std::make_shared<std::promise<client::Result<T>>>();
  auto reply = promise->get_future();
  if (stop && stop()) return {Awaited<T>::End::Stopped, std::nullopt};
  if (auto dead = session.dead_error()) return {Awaited<T>::End::Done, client::Result<T>(*dead)};
  if (auto wrong = session.wrong_thread()) return {Awaited<T>::End::Done, client::Result<T>(*wrong)};
  session.post([promise, issue = std::move(issue)](client::SftpEngine& engine) {
    issue(engine, [promise](client::Result<T> r) { promise->set_value(std::move(r)); });
  });
  return client::await_reply(reply, limit, stop);
}

}  // namespace brinvale::sftp
