#include "sftp/open_for_reading.h"

#include <future>
#include <memory>

namespace brinvale::sftp::client {

namespace {

// A reply awaited on the caller's thread; a dropped promise (the session went away before
// the request was sent) is a Closed error.
template <class T>
Result<T> take(std::future<Result<T>>& reply) {
  try {
    return reply.get();
  } catch (const std::future_error&) {
    return SftpError::of(SftpError::Kind::Closed, "the session was closed");
  }
}

// The READs sent at once with the OPEN, when they went out on the handle it gave.
std::optional<EarlyReads> early_reads_on(std::future<std::optional<EarlyReads>>& sent, const std::string& handle) {
  std::optional<EarlyReads> reads;
  try {
    reads = sent.get();
  } catch (const std::future_error&) {
  }
  if (reads && reads->count > 0 && reads->handle == handle) return reads;
  return std::nullopt;
}

}  // namespace

Status refuse_special_file(const FileAttrs& attrs) {
  if (!attrs.permissions || attrs.is_regular() || attrs.is_dir()) return {};
  return SftpError::of(SftpError::Kind::Refused, kNotRegularFile);
}

Result<RemoteFile> open_for_reading(SftpSession& sftp, const std::string& path) {
  if (auto attrs = sftp.stat(path)) {
    if (Status readable = refuse_special_file(attrs.value()); !readable) return readable.error();
  }
  return sftp.open(path, proto::kOpenRead);
}

OpenedAtOnce open_for_reading_at_once(SftpSession& sftp, const std::string& path, const PipelineOptions& first,
                                      std::uint64_t most_bytes) {
  OpenedAtOnce out;
  if (auto no = sftp.dead_error() ? sftp.dead_error() : sftp.wrong_thread()) {
    out.look = *no;
    out.file = *no;
    return out;
  }
  auto looked = std::make_shared<std::promise<Result<FileAttrs>>>();
  auto opened = std::make_shared<std::promise<Result<std::string>>>();
  auto sent = std::make_shared<std::promise<std::optional<EarlyReads>>>();
  auto look_reply = looked->get_future();
  auto open_reply = opened->get_future();
  auto reads_sent = sent->get_future();
  sftp.post([=](SftpEngine& engine) {
    // The guess is taken before the OPEN goes out: once it is pending, it may take the handle.
    const std::optional<std::string> handle = engine.likely_next_handle();
    engine.stat(path, [looked](Result<FileAttrs> r) { looked->set_value(std::move(r)); });
    engine.open(path, proto::kOpenRead, {}, [opened](Result<std::string> r) { opened->set_value(std::move(r)); });
    std::optional<EarlyReads> reads;
    if (handle && !engine.dead()) reads = send_early_reads(engine, *handle, 0, first, most_bytes);
    sent->set_value(std::move(reads));
  });

  out.look = take(look_reply);
  if (out.look) {
    if (Status readable = refuse_special_file(out.look.value()); !readable) {
      out.file = readable.error();
      if (open_reply.wait_for(kSpecialOpenGrace) != std::future_status::ready) {
        out.channel_held = true;
        return out;
      }
      // Opened all the same (a device). READs sent on the handle it gave may wait in the
      // server as long as the device does, and every later request on the channel behind
      // them: the channel is given up then. Else the handle is closed again without waiting.
      if (auto handle = take(open_reply)) {
        if (early_reads_on(reads_sent, handle.value())) {
          out.channel_held = true;
          return out;
        }
        sftp.post([h = std::move(handle).value()](SftpEngine& e) { e.close_handle(h, [](Status) {}); });
      }
      return out;
    }
  }
  Result<std::string> handle = take(open_reply);
  if (!handle) {
    out.file = handle.error();
    return out;
  }
  // READs sent on another handle than the one given are left to come and go unread.
  out.reads = early_reads_on(reads_sent, handle.value());
  out.file = RemoteFile{std::move(handle).value(), path, 0};
  return out;
}

}  // namespace brinvale::sftp::client
