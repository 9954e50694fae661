/*
 * Reads a folder by keeping several READDIRs under way and joining their batches in the order they
 * were asked. read_dir_async() posts an OPENDIR to the I/O thread; its reply starts pump(), which
 * sends requests and runs again at each reply, until finish() closes the handle and answers. The
 * callbacks share one FolderRead, which sees through a weak pointer whether the waiter is still
 * interested. read_dir_within() puts a blocking wait on top.
 */
#include "sftp/dir_reader.h"

#include <future>
#include <map>
#include <memory>
#include <optional>
#include <utility>

#include "sftp/engine.h"
#include "sftp/protocol.h"
#include "sftp/session.h"

namespace brinvale::sftp::client {
namespace {

// One folder read under way, owned by the callbacks of its requests (I/O thread only).
struct FolderRead {
  std::string path;
  std::weak_ptr<void> waiter;
  ListingDone done;
  std::string handle;
  // Keyed by the number of the request, so walking the map gives the order asked.
  std::map<std::uint64_t, Listing> batches;
  std::uint64_t asked = 0;
  std::size_t in_flight = 0;
  bool at_end = false;
  bool finished = false;
  std::optional<SftpError> error;

  bool abandoned() const { return waiter.expired(); }
};

// Runs once nothing is in flight. The handle is closed even when the read failed or was abandoned;
// only the answer depends on those.
void finish(SftpEngine& engine, FolderRead& read) {
  read.finished = true;
  engine.close_handle(read.handle, [](Status) {});
  ListingDone done = std::move(read.done);
  if (read.abandoned()) return;
  if (read.error) return done(*read.error);
  Listing entries;
  std::size_t count = 0;
  for (const auto& [seq, batch] : read.batches) count += batch.size();
  entries.reserve(count);
  for (auto& [seq, batch] : read.batches) {
    for (NameEntry& entry : batch) {
      if (entry.filename == "." || entry.filename == "..") continue;
      entries.push_back(std::move(entry));
    }
  }
  read.batches.clear();  // a big folder's names are held once
  done(std::move(entries));
}

// Tops the requests up to kReaddirsInFlight. A folder that comes in three batches takes 19
// requests: 16 at first, one more after each batch, and the fourth reply, an EOF, stops the
// sending.
void pump(SftpEngine& engine, const std::shared_ptr<FolderRead>& read) {
  while (!read->at_end && !read->error && !read->abandoned() && read->in_flight < kReaddirsInFlight) {
    const std::uint64_t seq = read->asked++;
    ++read->in_flight;
    engine.readdir(read->handle, [&engine, read, seq](Result<std::vector<NameEntry>> batch) {
      --read->in_flight;
      if (!batch) {
        if (batch.error().is_status(proto::kEof)) {
          read->at_end = true;
        } else if (!read->error) {
          read->error = batch.error();
        }
      } else if (batch.value().empty()) {
        read->at_end = true;  // no progress is as good as the end
      } else {
        read->batches.emplace(seq, std::move(batch).value());
      }
      pump(engine, read);
    });
  }
  // A dead engine answers readdir() at once, inside the loop above, so a nested pump() may already
  // have finished the read; `finished` keeps the outer one from doing it again.
  if (read->in_flight == 0 && !read->finished) finish(engine, *read);
}

}  // namespace

ListingInterest read_dir_async(SftpSession& session, const std::string& path, ListingDone done) {
  auto interest = std::make_shared<bool>(true);
  if (auto dead = session.dead_error()) {
    done(*dead);
    return interest;
  }
  auto read = std::make_shared<FolderRead>();
  read->path = path;
  read->waiter = interest;
  read->done = std::move(done);
  session.post([read](SftpEngine& engine) {
    if (read->abandoned()) return;
    engine.opendir(read->path, [&engine, read](Result<std::string> handle) {
      if (!handle) {
        if (!read->abandoned()) read->done(handle.error());
        return;
      }
      read->handle = std::move(handle).value();
      // Also right for a waiter that left during the OPENDIR: pump() then sends nothing and goes
      // straight to finish(), which closes the handle.
      pump(engine, read);
    });
  });
  return interest;
}

Awaited<Listing> read_dir_within(SftpSession& session, const std::string& path, std::chrono::milliseconds limit,
                                 const StopTest& stop) {
  if (stop && stop()) return {Awaited<Listing>::End::Stopped, std::nullopt};
  // The replies arrive on the I/O thread, so waiting there would block the very thread that has to
  // deliver them.
  if (auto wrong = session.wrong_thread()) return {Awaited<Listing>::End::Done, Result<Listing>(*wrong)};
  // Shared, because std::function needs a copyable callable and because the read may still answer
  // after this wait has ended.
  auto promise = std::make_shared<std::promise<Result<Listing>>>();
  auto reply = promise->get_future();
  // Needs a name: the interest lives until await_reply() returns, and dropping it then gives up a
  // read that is not done.
  ListingInterest interest =
      read_dir_async(session, path, [promise](Result<Listing> listing) { promise->set_value(std::move(listing)); });
  return await_reply(reply, limit, stop);
}

}  // namespace brinvale::sftp::client
