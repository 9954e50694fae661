#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "base/operation_error.h"
#include "fs/remote_result.h"

// An open remote file, and the pipelined streams the transfers read and write it with.
namespace brinvale::fs {

// The attributes of one remote item; a field the server did not give is empty.
struct RemoteAttrs {
  bool is_dir = false;
  bool is_symlink = false;
  bool is_special = false;  // a pipe, a device or a socket: nothing the readers read
  std::optional<std::uint64_t> size;
  std::optional<std::uint64_t> modified;     // seconds since 1970
  std::optional<std::uint32_t> permissions;  // the whole mode
  // What the server calls the item whichever path reaches it (an FTP server's "unique" fact),
  // where it tells: two folders with one identity are one folder reached twice, by a link.
  std::optional<std::string> identity;
};

// How a file is opened.
enum class OpenFor {
  Reading,
  Writing,    // an existing file, written in place at explicit offsets
  Replacing,  // created, or truncated when it exists
};

// Settings of one stream.
struct StreamOptions {
  // Bytes per request; 0: the protocol's own choice (for SFTP the largest the server allows).
  std::uint32_t chunk_size = 0;
  // Requests in flight at once; 0: the protocol's own default.
  std::uint32_t requests_in_flight = 0;
  // Called with the bytes transferred so far.
  std::function<void(std::uint64_t)> progress;
  // Polled between chunks; true stops the stream with a Cancelled failure.
  std::function<bool()> cancelled;
  // For read_into: the file's size when the caller expects one. No request reads across it,
  // so that a file of that size comes whole without a short reply, and the request at it
  // sees the end; a file that is longer or shorter is still read to its end.
  std::optional<std::uint64_t> expected_size;
  // For write_from, where the protocol can: once the source has ended, the file is closed
  // right behind the last write, with no wait between them (StreamWritten::closed answers),
  // having first set the times this answers (modified, accessed; seconds since 1970) when it
  // answers some. It is asked when the source has ended. A stream that stops before its
  // source ends leaves the file open.
  bool close_when_written = false;
  std::function<std::optional<std::pair<std::uint32_t, std::uint32_t>>()> times_at_close;
};

// Where read data goes, in file order; a failure stops the stream with that failure.
using ByteSink = std::function<RemoteStatus(std::span<const std::uint8_t>)>;
// Where written data comes from: fills the buffer it gets (up to its size) and answers how
// many bytes it put there; 0 is the end.
using ByteSource = std::function<RemoteResult<std::size_t>(std::span<std::uint8_t>)>;

// How a positioned write ended.
struct StreamWritten {
  // The bytes from the start offset that the server acknowledged with no gap before them.
  std::uint64_t contiguous = 0;
  // Why it stopped early: the source's failure (unchanged), the server's, or Cancelled.
  std::optional<RemoteFailure> error;
  // The failure is the source's.
  bool source_failed = false;
  // When the file was closed behind the last write (close_when_written): the close's outcome.
  // The file is closed then whatever it says, also when a write before it failed; the server
  // applied the times and the close in order after the writes, whatever their outcome.
  std::optional<RemoteStatus> closed;
  // The times asked for were set with that close.
  bool times_set = false;
};

// A failure (kNotRegularFile) when the attributes name a pipe, a device or a socket: opening
// one for reading would hold the connection until something writes to it.
RemoteStatus refuse_special_file(const RemoteAttrs& attrs);

class RemoteFile {
 public:
  // A file not closed with close() is closed here without waiting for the server.
  virtual ~RemoteFile() = default;

  // Reads from `offset` to the end into `sink`, in file order, many requests in flight.
  // Answers the number of bytes read.
  virtual RemoteResult<std::uint64_t> read_into(std::uint64_t offset, const ByteSink& sink,
                                                const StreamOptions& options) = 0;
  // Writes what `source` gives from `offset` on, many requests in flight. The progress
  // callback gets the contiguous count. When it stops early, every request sent has been
  // answered, and the file holds the source's bytes without a gap up to offset + contiguous.
  virtual StreamWritten write_from(std::uint64_t offset, const ByteSource& source, const StreamOptions& options) = 0;

  virtual RemoteResult<RemoteAttrs> fstat() = 0;
  // Cuts (or extends) the file to `size` bytes; by its path once a stream closed it.
  virtual RemoteStatus truncate(std::uint64_t size) = 0;
  // Asks the server to put the file's data on disk, where it can; succeeds where it cannot.
  virtual RemoteStatus flush() = 0;
  // Closes the file and waits for the answer; later calls (and calls after a stream closed
  // it) do nothing.
  virtual RemoteStatus close() = 0;

  // The chunk sizes the protocol picks for a stream of default options.
  virtual std::uint32_t default_read_chunk() const = 0;
  virtual std::uint32_t default_write_chunk() const = 0;
  // The largest chunk a read may ask for.
  virtual std::uint32_t largest_read_chunk() const = 0;
};

}  // namespace brinvale::fs
