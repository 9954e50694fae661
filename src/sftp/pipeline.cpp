#include "sftp/pipeline.h"

#include <algorithm>
#include <deque>
#include <limits>
#include <map>
#include <memory>
#include <vector>

#include <fmt/format.h>

#include "sftp/inbox.h"
#include "sftp/session.h"
#include "sftp/transfer.h"

namespace brinvale::sftp::client {

namespace {

using Span = ReadSpan;

constexpr auto kNoEnd = std::numeric_limits<std::uint64_t>::max();

// The next fresh span of a read at `next` that ends at `end` and whose server said EOF at
// `eof_at`, with everything below `written` sunk: nothing when none is to be sent now.
// Nothing is asked beyond the expected end before data is known to lie there: the READ at
// it answers EOF, or data that lets the rest be asked for.
std::optional<Span> fresh_span(std::uint64_t next, std::uint64_t end, std::uint64_t eof_at, std::uint64_t written,
                               const PipelineOptions& options) {
  const std::optional<std::uint64_t>& expected = options.expected_end;
  if (next >= std::min(end, eof_at) || (expected && next > *expected && written <= *expected)) return std::nullopt;
  std::uint64_t stop = std::min(end, eof_at);
  if (expected && next < *expected) stop = std::min(stop, *expected);
  return Span{next, static_cast<std::uint32_t>(std::min<std::uint64_t>(options.chunk, stop - next))};
}

// Sends one READ whose reply goes to the inbox.
void send_read(SftpEngine& engine, const std::string& handle, Span s, Bytes into,
               const std::shared_ptr<Inbox<ReadReply>>& inbox, bool early = false) {
  engine.read(
      handle, s.offset, s.length, [inbox, s, early](Result<Bytes> data) { inbox->push({s, std::move(data), early}); },
      std::move(into));
}

std::optional<SftpError> refuse(SftpSession& session, const PipelineOptions& options) {
  if (auto dead = session.dead_error()) return dead;
  if (auto wrong = session.wrong_thread()) return wrong;
  if (options.chunk == 0 || options.in_flight == 0) {
    return SftpError::of(SftpError::Kind::Local, "a pipeline needs a chunk size and a depth");
  }
  return std::nullopt;
}

// Polls the caller's cancellation before each chunk.
bool cancelled(const PipelineOptions& options, std::optional<SftpError>& error) {
  if (!options.cancelled || !options.cancelled()) return false;
  error = SftpError::of(SftpError::Kind::Cancelled, "cancelled");
  return true;
}

}  // namespace

EarlyReads send_early_reads(SftpEngine& engine, const std::string& handle, std::uint64_t offset,
                            const PipelineOptions& options, std::uint64_t most_bytes) {
  EarlyReads early{handle, offset, offset, 0, std::make_shared<Inbox<ReadReply>>()};
  if (options.chunk == 0) return early;
  const std::uint64_t end = most_bytes < kNoEnd - offset ? offset + most_bytes : kNoEnd;
  while (early.count < options.in_flight) {
    std::optional<Span> s = fresh_span(early.end, end, kNoEnd, offset, options);
    if (!s) break;
    send_read(engine, handle, *s, {}, early.inbox, true);
    early.end += s->length;
    ++early.count;
  }
  return early;
}

Result<std::uint64_t> read_pipelined(SftpSession& session, const std::string& handle, std::uint64_t offset,
                                     std::optional<std::uint64_t> length,
                                     const std::function<Status(std::span<const std::uint8_t>)>& sink,
                                     const PipelineOptions& options, std::optional<EarlyReads> early) {
  if (auto no = refuse(session, options)) return *no;
  const std::uint64_t end = length && *length < kNoEnd - offset ? offset + *length : kNoEnd;
  const bool adopted = early && early->handle == handle && early->offset == offset && early->end <= end;
  auto inbox = adopted ? early->inbox : std::make_shared<Inbox<ReadReply>>();

  std::uint64_t next = adopted ? early->end : offset;  // the next offset never asked for
  std::uint64_t eof_at = kNoEnd;     // the lowest offset the server said EOF at
  std::uint64_t written = offset;    // the sink has everything below this
  std::deque<Span> rest;             // the unread remainders of short replies
  std::map<std::uint64_t, Bytes> ready;  // replies not yet in order
  std::vector<Bytes> spare;              // buffers of replies handed to the sink, for the next READs
  std::uint32_t in_flight = adopted ? early->count : 0;
  std::optional<SftpError> error;

  for (;;) {
    std::vector<std::pair<Span, Bytes>> batch;
    while (!error && in_flight + batch.size() < options.in_flight) {
      if (cancelled(options, error)) break;
      Span s{};
      if (!rest.empty()) {
        s = rest.front();
        rest.pop_front();
        if (s.offset >= eof_at) continue;
      } else if (auto fresh = fresh_span(next, end, eof_at, written, options)) {
        s = *fresh;
        next += s.length;
      } else {
        break;
      }
      Bytes into;
      if (!spare.empty()) {
        into = std::move(spare.back());
        spare.pop_back();
      }
      batch.emplace_back(s, std::move(into));
    }
    if (!batch.empty()) {
      in_flight += static_cast<std::uint32_t>(batch.size());
      session.post([handle, batch = std::move(batch), inbox](SftpEngine& engine) mutable {
        for (auto& [s, into] : batch) send_read(engine, handle, s, std::move(into), inbox);
      });
    }
    if (in_flight == 0) break;

    for (ReadReply& reply : inbox->take_all()) {
      --in_flight;
      const Span s = reply.span;
      // An early READ that failed (other than at the end) may have reached the server before
      // the OPEN that made its handle: it is asked for again.
      if (!reply.data && reply.early && !reply.data.error().is_status(proto::kEof) && !error) {
        rest.push_back(s);
        continue;
      }
      if (!reply.data) {
        if (reply.data.error().is_status(proto::kEof)) {
          eof_at = std::min(eof_at, s.offset);
        } else if (!error) {
          error = reply.data.error();
        }
        continue;
      }
      Bytes& data = reply.data.value();
      if (data.size() > s.length) {
        if (!error) {
          error = SftpError::of(SftpError::Kind::Protocol,
                                fmt::format("{} bytes came for a read of {}", data.size(), s.length));
        }
        continue;
      }
      if (data.empty()) {  // no progress is as good as the end
        eof_at = std::min(eof_at, s.offset);
        continue;
      }
      if (data.size() < s.length) {
        rest.push_back({s.offset + data.size(), static_cast<std::uint32_t>(s.length - data.size())});
      }
      ready.emplace(s.offset, std::move(data));
    }

    while (!error) {
      auto it = ready.find(written);
      if (it == ready.end() || written >= eof_at) break;
      std::span<const std::uint8_t> block(it->second);
      if (eof_at - written < block.size()) block = block.first(static_cast<std::size_t>(eof_at - written));
      if (Status sunk = sink(block); !sunk) {
        error = sunk.error();
        break;
      }
      written += block.size();
      spare.push_back(std::move(it->second));
      ready.erase(it);
      if (options.progress) options.progress(written - offset);
    }
  }
  if (error) return *error;
  if (written != std::min(end, eof_at)) {
    return SftpError::of(SftpError::Kind::Protocol, fmt::format("the read stopped at {} with a gap", written));
  }
  return written - offset;
}

Result<std::uint64_t> write_pipelined(SftpSession& session, const std::string& handle, std::uint64_t offset,
                                      const std::function<Result<std::size_t>(std::span<std::uint8_t>)>& source,
                                      const PipelineOptions& options) {
  if (auto no = refuse(session, options)) return *no;
  TransferOptions transfer;
  transfer.requests_in_flight = options.in_flight;
  transfer.chunk_size = options.chunk;
  transfer.progress = options.progress;
  transfer.cancelled = options.cancelled;
  WriteOutcome written = write_from(session, RemoteFile{handle, {}, offset}, offset, source, transfer);
  if (written.error) return *written.error;
  return written.contiguous;
}

}  // namespace brinvale::sftp::client
