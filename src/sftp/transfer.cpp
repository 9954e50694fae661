/*
 * Copies file contents between the server and a local descriptor, stream or callback, with several
 * requests in flight. The descriptor and stream forms only wrap their local end as a sink or
 * source and hand it to download_to() or upload_from(), which open the remote file, move the data
 * and close it. Downloads rely on the shared read pipeline. Uploads go through write_from(), where
 * the calling thread fills packets and keeps the books, the I/O thread issues them, and the
 * acknowledgements come back through an inbox.
 */
#include "sftp/transfer.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <istream>
#include <map>
#include <memory>
#include <ostream>

#include "sftp/inbox.h"
#include "sftp/pipeline.h"
#include "sftp/protocol.h"
#include "sftp/session.h"
#include "sftp/open_for_reading.h"

namespace brinvale::sftp::client {

namespace {

// The chunk size when neither the caller nor the server's limits give one.
constexpr std::uint32_t kPlainChunk = 32768;

// Reads errno, so call it straight after the failed system call.
SftpError local_error(const char* what) {
  return SftpError::of(SftpError::Kind::Local, std::string(what) + ": " + std::strerror(errno));
}

PipelineOptions pipeline_options(const TransferOptions& options, std::uint32_t chunk) {
  PipelineOptions p;
  p.chunk = chunk;
  p.in_flight = std::max<std::uint32_t>(options.requests_in_flight, 1);
  p.cancelled = options.cancelled;
  p.progress = options.progress;
  p.expected_end = options.expected_size;
  return p;
}

// Closes the handle; the transfer's own error, when it has one, wins over the close's.
template <class T>
Result<T> finish(SftpSession& session, RemoteFile& file, Result<T> result) {
  Status closed = session.close(file);
  if (!result) return result;
  if (!closed) return closed.error();
  return result;
}

}  // namespace

// An explicit size is capped at what the session may read. With a session maximum of 200000, a
// chunk_size of 500000 gives 200000; a chunk_size of 0 gives 200000 when the server told its
// limits and 32768 when it did not.
std::uint32_t download_chunk(const SftpSession& session, const TransferOptions& options) {
  if (options.chunk_size > 0) return std::min(options.chunk_size, session.max_read_length());
  if (session.server_limits()) return session.max_read_length();
  return std::min(kPlainChunk, session.max_read_length());
}

std::uint32_t upload_chunk(const SftpSession& session, std::size_t handle_length, const TransferOptions& options) {
  std::uint32_t most = session.max_write_chunk(handle_length);
  if (options.chunk_size > 0) return std::min(options.chunk_size, most);
  if (session.server_limits()) return most;
  return std::min(kPlainChunk, most);
}

PipelineOptions read_options(const SftpSession& session, const TransferOptions& options) {
  return pipeline_options(options, download_chunk(session, options));
}

Result<std::uint64_t> read_from(SftpSession& session, const RemoteFile& file, std::uint64_t offset,
                                const LocalSink& sink, const TransferOptions& options, std::optional<EarlyReads> early) {
  return read_pipelined(session, file.handle, offset, std::nullopt, sink, read_options(session, options),
                        std::move(early));
}

namespace {

// One reply on its way from the I/O thread to write_from(). `at` and `length` have a meaning for
// Write only; the other two kinds leave them 0.
struct WriteAck {
  enum class Of { Write, Attrs, Close };
  Of of;
  std::uint64_t at;
  std::uint32_t length;
  Status status;
};

}  // namespace

// Returns once all requests it sent are answered, also after an error or a cancel. Replies may
// come in any order, so progress is measured by the gap-free run from `offset`, not by the number
// of acknowledged bytes.
WriteOutcome write_from(SftpSession& session, const RemoteFile& file, std::uint64_t offset, const LocalSource& source,
                        const TransferOptions& options) {
  WriteOutcome outcome;
  if (auto dead = session.dead_error()) {
    outcome.error = *dead;
    return outcome;
  }
  if (auto wrong = session.wrong_thread()) {
    outcome.error = *wrong;
    return outcome;
  }
  const std::string handle = file.handle;
  const std::uint32_t chunk = upload_chunk(session, handle.size(), options);
  // At least 1, because with a depth of 0 the loop would end at once with nothing written.
  const std::uint32_t depth = std::max<std::uint32_t>(options.requests_in_flight, 1);
  const std::size_t header = SftpEngine::write_header_size(handle.size());
  auto inbox = std::make_shared<Inbox<WriteAck>>();
  std::uint64_t next = offset;                      // where the next chunk goes
  std::uint64_t solid = offset;                     // acknowledged without a gap below this
  std::map<std::uint64_t, std::uint64_t> done;      // acknowledged ranges above `solid`: start -> end
  std::uint32_t in_flight = 0;
  bool source_done = false;
  bool close_sent = false;

  for (;;) {
    std::vector<std::pair<std::uint64_t, Bytes>> batch;
    while (!outcome.error && !source_done && in_flight + batch.size() < depth) {
      if (options.cancelled && options.cancelled()) {
        outcome.error = SftpError::of(SftpError::Kind::Cancelled, "cancelled");
        break;
      }
      // The source writes straight into the packet, behind the room left for the WRITE header.
      Bytes packet(header + chunk);
      std::size_t filled = 0;
      // A source may give less than asked, so it is called until the chunk is full. With chunks of
      // 32768, a source of 40000 bytes becomes packets of 32768 and 7232; the 0 that ends the
      // second one also ends the reading.
      while (filled < chunk) {
        Result<std::size_t> got = source(std::span<std::uint8_t>(packet).subspan(header + filled));
        if (!got) {
          outcome.error = got.error();
          outcome.source_failed = true;
          break;
        }
        if (got.value() == 0) {
          source_done = true;
          break;
        }
        filled += got.value();
      }
      // What the source gave before it failed is not sent: the file stays a clean prefix.
      if (outcome.error || filled == 0) break;
      packet.resize(header + filled);
      batch.emplace_back(next, std::move(packet));
      next += filled;
    }
    // The close, and the attributes before it, go in the same post as the last WRITE.
    const bool close_now = options.close_when_written && source_done && !outcome.error && !close_sent;
    std::optional<FileAttrs> attrs;
    // Asked only once the source is at its end, so the answer can depend on what was read.
    if (close_now && options.attrs_at_close) attrs = options.attrs_at_close();
    if (!batch.empty() || close_now) {
      // The attributes and the close count as requests too: three WRITEs with both add 5, and the
      // loop stays until all five are answered.
      in_flight += static_cast<std::uint32_t>(batch.size()) + (close_now ? 1 : 0) + (attrs ? 1 : 0);
      close_sent = close_now || close_sent;
      session.post([handle, header, batch = std::move(batch), inbox, close_now, attrs](SftpEngine& engine) mutable {
        using Of = WriteAck::Of;
        for (auto& [at, packet] : batch) {
          auto length = static_cast<std::uint32_t>(packet.size() - header);
          engine.write_prepared(handle, at, std::move(packet), [inbox, at = at, length](Status status) {
            inbox->push({Of::Write, at, length, std::move(status)});
          });
        }
        // Set after the last WRITE, which would otherwise change the modification time again, and
        // before the close, because the request needs an open handle.
        if (attrs) {
          engine.fsetstat(handle, *attrs, [inbox](Status status) { inbox->push({Of::Attrs, 0, 0, std::move(status)}); });
        }
        if (close_now) {
          engine.close_handle(handle, [inbox](Status status) { inbox->push({Of::Close, 0, 0, std::move(status)}); });
        }
      });
    }
    // After an error no new packets are filled, but the loop keeps collecting replies until none
    // is outstanding.
    if (in_flight == 0) break;
    for (WriteAck& ack : inbox->take_all()) {
      --in_flight;
      if (ack.of == WriteAck::Of::Attrs) {
        // Refused attributes are only recorded; they do not make the upload fail.
        outcome.attrs_set = static_cast<bool>(ack.status);
        continue;
      }
      if (ack.of == WriteAck::Of::Close) {
        outcome.closed = std::move(ack.status);
        continue;
      }
      if (!ack.status) {
        // The first error is kept; later refusals are often just its consequences.
        if (!outcome.error) outcome.error = ack.status.error();
        // Nothing at or above a refused WRITE counts as written.
        done.erase(done.lower_bound(ack.at), done.end());
        // Lowers the ceiling for replies still to come. With WRITEs of 100 bytes at 0, 100 and 200
        // and the one at 100 refused, `next` becomes 100: a later success for 200 is skipped,
        // while the one for 0 still counts.
        next = std::min(next, ack.at);
        source_done = true;
        continue;
      }
      if (ack.at + ack.length > next) continue;  // above a refused WRITE
      done.emplace(ack.at, ack.at + ack.length);
    }
    // Joins ranges that now touch. If 100-200 and 200-300 are acknowledged first, `solid` stays at
    // 0; when 0-100 arrives it moves to 300 and the map is empty.
    for (auto it = done.begin(); it != done.end() && it->first == solid; it = done.erase(it)) solid = it->second;
    if (options.progress) options.progress(solid - offset);
  }
  // Also valid after an error: everything from `offset` up to this many bytes was acknowledged, so
  // a caller can resume from there.
  outcome.contiguous = solid - offset;
  return outcome;
}

Result<std::uint64_t> download_to(SftpSession& session, const std::string& remote_path, const LocalSink& sink,
                                  const TransferOptions& options) {
  Result<RemoteFile> file = open_for_reading(session, remote_path);
  if (!file) return file.error();
  Result<std::uint64_t> got = read_from(session, file.value(), 0, sink, options, std::nullopt);
  return finish(session, file.value(), std::move(got));
}

Result<std::uint64_t> upload_from(SftpSession& session, const LocalSource& source, const std::string& remote_path,
                                  const TransferOptions& options, std::uint32_t permissions) {
  Result<RemoteFile> file = session.create(remote_path, permissions);
  if (!file) return file.error();
  WriteOutcome written = write_from(session, file.value(), 0, source, options);
  // A failed upload gives only its error here; a caller that wants the contiguous count has to use
  // write_from() itself.
  Result<std::uint64_t> put = written.error ? Result<std::uint64_t>(*written.error) : written.contiguous;
  return finish(session, file.value(), std::move(put));
}

Result<std::uint64_t> download(SftpSession& session, const std::string& remote_path, int fd,
                               const TransferOptions& options) {
  return download_to(
      session, remote_path,
      [fd](std::span<const std::uint8_t> block) -> Status {
        // A descriptor may take only part of a block, so the rest is offered again until nothing
        // is left.
        while (!block.empty()) {
          ssize_t n = ::write(fd, block.data(), block.size());
          if (n < 0 && errno == EINTR) continue;
          if (n <= 0) return local_error("writing the local file failed");
          block = block.subspan(static_cast<std::size_t>(n));
        }
        return {};
      },
      options);
}

Result<std::uint64_t> upload(SftpSession& session, int fd, const std::string& remote_path,
                             const TransferOptions& options, std::uint32_t permissions) {
  return upload_from(
      session,
      [fd](std::span<std::uint8_t> buffer) -> Result<std::size_t> {
        for (;;) {
          // A short read is passed on as it is, since write_from() asks again to fill its packet,
          // and the 0 at the end of the file is its end signal.
          ssize_t n = ::read(fd, buffer.data(), buffer.size());
          if (n < 0 && errno == EINTR) continue;
          if (n < 0) return local_error("reading the local file failed");
          return static_cast<std::size_t>(n);
        }
      },
      remote_path, options, permissions);
}

Result<std::uint64_t> download(SftpSession& session, const std::string& remote_path, std::ostream& out,
                               const TransferOptions& options) {
  return download_to(
      session, remote_path,
      [&out](std::span<const std::uint8_t> block) -> Status {
        out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size()));
        // Tested after each block, so a failed stream stops the download. The stream is not
        // flushed here, which leaves errors in its last buffered data for the caller to find.
        if (!out) return SftpError::of(SftpError::Kind::Local, "writing the local stream failed");
        return {};
      },
      options);
}

Result<std::uint64_t> upload(SftpSession& session, std::istream& in, const std::string& remote_path,
                             const TransferOptions& options, std::uint32_t permissions) {
  return upload_from(
      session,
      [&in](std::span<std::uint8_t> buffer) -> Result<std::size_t> {
        in.read(reinterpret_cast<char*>(buffer.data()), static_cast<std::streamsize>(buffer.size()));
        // Reaching the end also sets the stream's fail bit, so only bad() counts as an error. With
        // 10 bytes left, a larger read gives a count of 10 and the next call gives 0, which ends
        // the upload.
        if (in.bad()) return SftpError::of(SftpError::Kind::Local, "reading the local stream failed");
        return static_cast<std::size_t>(in.gcount());
      },
      remote_path, options, permissions);
}

}  // namespace brinvale::sftp::client
