#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "sftp/error.h"
#include "sftp/wire.h"

namespace brinvale::sftp::client {

class SftpSession;

// How a pipelined read or write runs. The caller's thread drives it; requests go to the
// I/O thread in batches and their replies come back through a queue.
struct PipelineOptions {
  std::uint32_t chunk = 32768;        // bytes per READ or WRITE request
  std::uint32_t in_flight = 64;       // requests outstanding at once
  // Polled between chunks; when it answers true, no further request is sent, the ones in
  // flight are awaited and the call fails with a Cancelled error.
  std::function<bool()> cancelled;
  // Called with the bytes done so far (written to the sink, or acknowledged by the server).
  std::function<void(std::uint64_t)> progress;
  // For a read: the file offset where the data is expected to end. No READ reaches across
  // it (the one before it is cut there), so that data of that length takes no short reply
  // and its end is seen by the READ sent at it in the same round trip; none is sent beyond
  // that one until data beyond the end has come (then the reads go on as usual until the
  // server says EOF), so that a file of the expected size has no answer waited for in vain.
  std::optional<std::uint64_t> expected_end;
};

// Reads from `handle` starting at `offset`, `length` bytes at most (to the end of the file
// when empty), keeping `in_flight` READ requests outstanding. The sink gets the data in file
// order, however the replies are ordered; a short reply is followed by a request for the
// rest. A sink error stops the read and is answered. Answers the number of bytes read.
Result<std::uint64_t> read_pipelined(SftpSession& session, const std::string& handle, std::uint64_t offset,
                                     std::optional<std::uint64_t> length,
                                     const std::function<Status(std::span<const std::uint8_t>)>& sink,
                                     const PipelineOptions& options);

// Writes to `handle` starting at `offset` what `source` gives, keeping `in_flight` WRITE
// requests outstanding. `source` fills the buffer it gets (up to its size) and answers how
// many bytes it put there; 0 ends the data. Answers the number of bytes written. The same
// write as write_from (sftp/transfer.h), which also tells how far a failed one got; the
// progress callback gets the bytes acknowledged without a gap before them.
Result<std::uint64_t> write_pipelined(SftpSession& session, const std::string& handle, std::uint64_t offset,
                                      const std::function<Result<std::size_t>(std::span<std::uint8_t>)>& source,
                                      const PipelineOptions& options);

}  // namespace brinvale::sftp::client
