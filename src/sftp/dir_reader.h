#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sftp/attrs.h"
#include "sftp/awaited.h"
#include "sftp/error.h"

// Reading whole folders: OPENDIR, READDIRs kept in flight together, CLOSE. Every folder
// read of the program goes through here.
namespace brinvale::sftp::client {

class SftpSession;

// Every entry of a folder but "." and "..", in the server's order.
using Listing = std::vector<NameEntry>;
using ListingDone = std::function<void(Result<Listing>)>;

// The READDIR requests one folder read keeps in flight. The server answers them in turn, so
// the batches are put together in the order they were asked.
inline constexpr std::size_t kReaddirsInFlight = 16;

// A waiter's interest in a folder read under way: the read goes on while a copy of it is
// kept. Once the last copy is dropped (the waiter timed out, was stopped, or went away), the
// read sends no further request, closes the folder's handle once the replies in flight are
// in, and answers nobody.
using ListingInterest = std::shared_ptr<void>;

// Reads the folder at `path` on the session's I/O thread and returns at once. `done` is
// called once (on the I/O thread; at once on this thread when the session is dead) with the
// listing or the first error, unless the interest was dropped first. The read ends at an EOF
// status or at a batch without entries: a server that answers empty name lists for ever
// would otherwise be asked for ever. The handle is closed without waiting for the answer: a
// CLOSE that fails after the folder was read to its end does not fail the read.
[[nodiscard]] ListingInterest read_dir_async(SftpSession& session, const std::string& path, ListingDone done);

// read_dir_async waited for at most `limit` (kNoTimeLimit: until it ends, each request
// under the session's own time limit), looking at `stop` first and every 50 ms. When the
// wait ends first, the read is given up. On the I/O thread it fails with a Local error.
Awaited<Listing> read_dir_within(SftpSession& session, const std::string& path, std::chrono::milliseconds limit,
                                 const StopTest& stop);

}  // namespace brinvale::sftp::client
