#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "sftp/error.h"
#include "sftp/wire.h"

namespace brinvale::sftp::client {

class SftpEngine;
class SftpSession;
template <class T>
class Inbox;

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

// One READ of a pipelined read and its answer.
struct ReadSpan {
  std::uint64_t offset;
  std::uint32_t length;
};
struct ReadReply {
  ReadSpan span;
  Result<Bytes> data;
  bool early = false;  // the reply of an early READ (below)
};

// READ requests sent before the read that takes them over: the first ones a read of the
// same options sends, gone out right behind the OPEN of their file on the handle it was
// expected to give (SftpEngine::likely_next_handle), before its answer. Their replies come
// to `inbox`. A read takes them over only once the OPEN gave that handle; it then asks again
// for any of them that failed, which one that reached the server before the OPEN did.
struct EarlyReads {
  std::string handle;
  std::uint64_t offset = 0;
  std::uint64_t end = 0;      // offset plus the bytes they ask for, without a gap
  std::uint32_t count = 0;    // how many are in flight
  std::shared_ptr<Inbox<ReadReply>> inbox;
};

// On the I/O thread, inside SftpSession::post: sends on `handle` the READs a read from
// `offset` with these options sends first, asking for `most_bytes` at most.
EarlyReads send_early_reads(SftpEngine& engine, const std::string& handle, std::uint64_t offset,
                            const PipelineOptions& options, std::uint64_t most_bytes);

// Reads from `handle` starting at `offset`, `length` bytes at most (to the end of the file
// when empty), keeping `in_flight` READ requests outstanding. The sink gets the data in file
// order, however the replies are ordered; a short reply is followed by a request for the
// rest. A sink error stops the read and is answered. Answers the number of bytes read.
// `early`, when given, holds READs already sent on this handle from this offset on.
Result<std::uint64_t> read_pipelined(SftpSession& session, const std::string& handle, std::uint64_t offset,
                                     std::optional<std::uint64_t> length,
                                     const std::function<Status(std::span<const std::uint8_t>)>& sink,
                                     const PipelineOptions& options, std::optional<EarlyReads> early = std::nullopt);

// Writes to `handle` starting at `offset` what `source` gives, keeping `in_flight` WRITE
// requests outstanding. `source` fills the buffer it gets (up to its size) and answers how
// many bytes it put there; 0 ends the data. Answers the number of bytes written. The same
// write as write_from (sftp/transfer.h), which also tells how far a failed one got; the
// progress callback gets the bytes acknowledged without a gap before them.
Result<std::uint64_t> write_pipelined(SftpSession& session, const std::string& handle, std::uint64_t offset,
                                      const std::function<Result<std::size_t>(std::span<std::uint8_t>)>& source,
                                      const PipelineOptions& options);

}  // namespace brinvale::sftp::client
