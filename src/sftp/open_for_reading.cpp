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
      // Opened all the same (a device): closed again without waiting.
      if (auto handle = take(open_reply)) {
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
  std::optional<EarlyReads> reads;
  try {
    reads = reads_sent.get();
  } catch (const std::future_error&) {
  }
  // READs sent on another handle than the one given are left to come and go unread.
  if (reads && reads->count > 0 && reads->handle == handle.value()) out.reads = std::move(reads);
  out.file = RemoteFile{std::move(handle).value(), path, 0};
  return out;
}

}  // namespace brinvale::sftp::client
