#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>

#include "sftp/attrs.h"
#include "sftp/error.h"
#include "sftp/pipeline.h"

namespace brinvale::sftp::client {

class SftpSession;

// Settings of one whole-file transfer.
struct TransferOptions {
  // Requests in flight at once.
  std::uint32_t requests_in_flight = 64;
  // Bytes per request; 0 picks the largest the server allows through limits@openssh.com,
  // or 32 KiB when it does not say (fewer, larger requests cost less per byte on both ends).
  std::uint32_t chunk_size = 0;
  // Called with the bytes transferred so far.
  std::function<void(std::uint64_t)> progress;
  // Polled between chunks; true stops the transfer with a Cancelled error.
  std::function<bool()> cancelled;
  // For read_from: the file's expected size; no READ reads across it (PipelineOptions).
  std::optional<std::uint64_t> expected_size;
  // For write_from: once the source has ended, the CLOSE goes out right behind the last
  // WRITE, with no wait between them (WriteOutcome::closed answers). Not when the write
  // stops early before that (a refused WRITE, the source's error, a cancellation): the file
  // is then still open.
  bool close_when_written = false;
  // Asked once the source has ended, just before that CLOSE: attributes sent with an FSETSTAT
  // in front of it, when it answers some.
  std::function<std::optional<FileAttrs>()> attrs_at_close;
};

// The pipeline a read_from with these options runs on this session.
PipelineOptions read_options(const SftpSession& session, const TransferOptions& options);

// The chunk sizes a transfer with these options uses on this session.
std::uint32_t download_chunk(const SftpSession& session, const TransferOptions& options);
std::uint32_t upload_chunk(const SftpSession& session, std::size_t handle_length, const TransferOptions& options);

// Where downloaded data goes, in file order; an error stops the transfer.
using LocalSink = std::function<Status(std::span<const std::uint8_t>)>;
// Where uploaded data comes from: fills the buffer it gets (up to its size) and answers how
// many bytes it put there; 0 is the end.
using LocalSource = std::function<Result<std::size_t>(std::span<std::uint8_t>)>;

struct RemoteFile;

// Reads an open remote file from `offset` to its end into `sink`, in file order, with many
// READ requests in flight, beginning with `early` ones when it has them (read_pipelined).
// Answers the number of bytes read.
Result<std::uint64_t> read_from(SftpSession& session, const RemoteFile& file, std::uint64_t offset,
                                const LocalSink& sink, const TransferOptions& options = {},
                                std::optional<EarlyReads> early = std::nullopt);

// How a positioned write ended.
struct WriteOutcome {
  // The bytes from the start offset that the server acknowledged with no gap before them.
  std::uint64_t contiguous = 0;
  // Why it stopped early: the source's error, a WRITE's error, or Cancelled.
  std::optional<SftpError> error;
  // The error is the source's.
  bool source_failed = false;
  // When the CLOSE went out behind the last WRITE (close_when_written): its answer. The
  // handle is gone then whatever it says, also when a WRITE sent before it was refused.
  std::optional<Status> closed;
  // The FSETSTAT sent in front of that CLOSE succeeded.
  bool attrs_set = false;
};

// Writes what `source` gives into an open remote file from `offset` on, with many WRITE
// requests in flight. The progress callback gets the contiguous count. When it stops early,
// every request sent has been answered, and the file holds the source's bytes without a gap
// up to offset + contiguous (a WRITE refused in the middle may leave later ones written).
// The server takes the requests in order: an FSETSTAT and a CLOSE sent behind the last
// WRITE are applied even when a WRITE before them is refused.
WriteOutcome write_from(SftpSession& session, const RemoteFile& file, std::uint64_t offset, const LocalSource& source,
                        const TransferOptions& options = {});

// Downloads a whole remote file into `sink`. Answers the number of bytes.
Result<std::uint64_t> download_to(SftpSession& session, const std::string& remote_path, const LocalSink& sink,
                                  const TransferOptions& options = {});

// Uploads what `source` gives into a remote file, created or truncated (with `permissions`
// when created). Answers the number of bytes. On failure or cancellation the remote file
// keeps what was written.
Result<std::uint64_t> upload_from(SftpSession& session, const LocalSource& source, const std::string& remote_path,
                                  const TransferOptions& options = {}, std::uint32_t permissions = 0644);

// Downloads a whole remote file and writes it to `fd` (a file, pipe or socket) in order from
// its current position. Answers the number of bytes written.
Result<std::uint64_t> download(SftpSession& session, const std::string& remote_path, int fd,
                               const TransferOptions& options = {});

// Uploads everything `fd` gives until its end into a remote file, created or truncated
// (with `permissions` when created). Answers the number of bytes written. On failure or
// cancellation the remote file keeps what was written.
Result<std::uint64_t> upload(SftpSession& session, int fd, const std::string& remote_path,
                             const TransferOptions& options = {}, std::uint32_t permissions = 0644);

// The same with standard streams.
Result<std::uint64_t> download(SftpSession& session, const std::string& remote_path, std::ostream& out,
                               const TransferOptions& options = {});
Result<std::uint64_t> upload(SftpSession& session, std::istream& in, const std::string& remote_path,
                             const TransferOptions& options = {}, std::uint32_t permissions = 0644);

}  // namespace brinvale::sftp::client
