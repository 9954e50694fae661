/*
 * Lists a remote folder as a chain of callbacks on the I/O thread: open, one READDIR after another
 * until the server reports EOF, close, and then the caller's callback. The non-blocking form
 * starts the chain, and the waiting form puts a promise behind it. The callbacks of the pending
 * request keep the shared run state alive from one step to the next.
 */
#include "sftp/requests.h"

#include <utility>

namespace brinvale::sftp {
namespace {

using client::NameEntry;
using client::Result;
using client::SftpEngine;
using client::SftpError;

// One listing under way, owned by the callbacks of its requests (I/O thread only).
struct ListingRun : std::enable_shared_from_this<ListingRun> {
  SftpEngine* engine = nullptr;
  std::string handle;
  Listing entries;
  ListingDone done;

  void read_next() {
    engine->readdir(handle, [self = shared_from_this()](Result<std::vector<NameEntry>> batch) {
      if (!batch) {
        // EOF is the normal end of a listing; after another error the entries gathered so far are
        // not delivered.
        if (batch.error().is_status(client::proto::kEof)) return self->finish(std::nullopt);
        return self->finish(batch.error());
      }
      for (NameEntry& entry : batch.value()) {
        if (entry.filename == "." || entry.filename == "..") continue;
        self->entries.push_back(std::move(entry));
      }
      self->read_next();
    });
  }

  // The handle is closed after a failed read too, and the read's error wins over the close's.
  void finish(std::optional<SftpError> error) {
    engine->close_handle(handle, [self = shared_from_this(), error = std::move(error)](client::Status closed) {
      if (error) return self->done(*error);
      if (!closed) return self->done(closed.error());
      self->done(std::move(self->entries));
    });
  }
};

}  // namespace

void list_dir_async(client::SftpSession& session, const std::string& path, ListingDone done) {
  // On a dead session `done` runs on the calling thread, before this returns.
  if (auto dead = session.dead_error()) return done(*dead);
  session.post([path, done = std::move(done)](SftpEngine& engine) mutable {
    engine.opendir(path, [&engine, done = std::move(done)](Result<std::string> handle) mutable {
      if (!handle) return done(handle.error());
      auto run = std::make_shared<ListingRun>();
      run->engine = &engine;
      run->handle = std::move(handle).value();
      run->done = std::move(done);
      run->read_next();
    });
  });
}

Awaited<Listing> list_dir_within(client::SftpSession& session, const std::string& path,
                                 std::chrono::milliseconds limit, const StopTest& stop) {
  if (stop && stop()) return {Awaited<Listing>::End::Stopped, std::nullopt};
  auto promise = std::make_shared<std::promise<Result<Listing>>>();
  auto reply = promise->get_future();
  // The callback shares the promise, so a reply that comes after the wait ended still has
  // somewhere to go.
  list_dir_async(session, path, [promise](Result<Listing> r) { promise->set_value(std::move(r)); });
  return detail::wait_for_reply(reply, limit, stop);
}

}  // namespace brinvale::sftp
