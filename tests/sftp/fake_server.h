#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include "sftp/attrs.h"
#include "sftp/engine.h"
#include "sftp/protocol.h"
#include "sftp/session.h"
#include "sftp/transport.h"
#include "sftp/wire.h"

namespace brinvale::sftp::client::testing {

// A small in-process SFTP server over a transport of its own, for behaviour the real
// server does not show on demand: short reads, replies out of order, replies that never
// come, folders that never end. It serves one file (any path opens it) from memory.
struct FakeServerScript {
  std::string content;                       // the file every OPEN opens
  std::set<std::string> silent_paths;        // STAT of these is never answered
  std::set<std::string> garbage_paths;       // STAT of these is answered with a broken packet
  std::function<std::uint32_t(std::uint64_t offset, std::uint32_t asked)> read_size;  // bytes a READ gives
  bool shuffle_replies = false;              // answer each batch of requests in random order
  std::optional<ServerLimits> limits;        // offers limits@openssh.com with these when set
  std::uint32_t seed = 1;
  // OPENDIR of these paths lists these entries (names exactly as given, however hostile).
  // RMDIR of any folder of the script fails until it was listed. REMOVE and RMDIR paths are
  // recorded.
  std::map<std::string, std::vector<NameEntry>> folders;
  // OPENDIR of these paths opens a folder whose every READDIR answers a NAME with no entries
  // and never EOF, as some servers do.
  std::set<std::string> empty_batch_folders;
  // OPENDIR of these paths opens a folder whose every READDIR answers one new file and never
  // EOF: a folder that never ends.
  std::set<std::string> endless_folders;
  // WRITEs at these offsets are refused (a FAILURE status) and write nothing.
  std::set<std::uint64_t> refused_writes;
};

class FakeServerTransport final : public SftpTransport {
 public:
  explicit FakeServerTransport(FakeServerScript script)
      : script_(std::move(script)), rng_(script_.seed), work_(io_.get_executor()), thread_([this] { io_.run(); }) {}

  ~FakeServerTransport() override {
    work_.reset();
    io_.stop();
    thread_.join();
  }

  boost::asio::any_io_executor executor() override { return io_.get_executor(); }
  bool on_io_thread() const override { return std::this_thread::get_id() == thread_.get_id(); }
  void start(TransportHandler* handler) override { handler_ = handler; }
  void close() override { handler_ = nullptr; }

  void send(Bytes bytes) override {
    in_.insert(in_.end(), bytes.begin(), bytes.end());
    std::vector<Bytes> replies;
    std::size_t pos = 0;
    while (in_.size() - pos >= 4) {
      WireReader head(std::span<const std::uint8_t>(in_).subspan(pos, 4));
      std::uint32_t length = head.u32();
      if (in_.size() - pos - 4 < length) break;
      WireReader body(std::span<const std::uint8_t>(in_).subspan(pos + 4, length));
      if (auto reply = answer(body)) replies.push_back(std::move(*reply));
      pos += 4 + length;
    }
    in_.erase(in_.begin(), in_.begin() + static_cast<std::ptrdiff_t>(pos));
    if (script_.shuffle_replies) std::shuffle(replies.begin(), replies.end(), rng_);
    Bytes stream;
    for (const Bytes& r : replies) stream.insert(stream.end(), r.begin(), r.end());
    // Deliver in uneven fragments, later, as a channel would.
    std::size_t at = 0;
    while (at < stream.size()) {
      std::size_t n = std::min<std::size_t>(stream.size() - at, 1 + rng_() % 70000);
      Bytes block(stream.begin() + static_cast<std::ptrdiff_t>(at), stream.begin() + static_cast<std::ptrdiff_t>(at + n));
      boost::asio::post(io_, [this, block = std::move(block)] {
        ++replies_handed_;
        if (handler_) handler_->on_bytes(block);
      });
      at += n;
    }
  }

  template <class F>
  std::invoke_result_t<F> on_io(F f) {
    std::promise<decltype(f())> p;
    boost::asio::post(io_, [&] { p.set_value(f()); });
    return p.get_future().get();
  }

  using Requests = std::vector<std::pair<std::uint64_t, std::uint32_t>>;
  // READ and WRITE requests seen, as (offset, length).
  Requests reads() { return on_io([&] { return reads_; }); }
  Requests writes() { return on_io([&] { return writes_; }); }
  // The paths of REMOVE and RMDIR requests, in order.
  std::vector<std::string> removals() { return on_io([&] { return removals_; }); }
  std::string content() { return on_io([&] { return script_.content; }); }
  // The modification time the last SETSTAT or FSETSTAT that carried times gave the file.
  std::optional<std::uint32_t> mtime() { return on_io([&] { return mtime_; }); }
  // The file requests seen, in order: "OPEN", "READ <offset> <length>", "WRITE <offset>"
  // ("... refused" when the script refuses it), "FSETSTAT" or "SETSTAT" with " size=<n>" and " times" for the
  // attributes they carry (an FSETSTAT when no file is open is refused: " on a closed handle"),
  // "CLOSE"; each with the number of reply fragments the session had been handed when it
  // came: requests with the same number went out without waiting for an answer between them.
  struct Request {
    std::string what;
    std::uint64_t after_replies = 0;
  };
  std::vector<Request> requests() { return on_io([&] { return requests_; }); }
  // The number of READDIR requests seen.
  std::uint64_t readdirs() { return on_io([&] { return readdirs_; }); }
  // Ends the channel as a dropped connection would: the session dies, and every call
  // waiting on it fails.
  void cut() {
    on_io([&] {
      if (handler_) handler_->on_closed("the fake server cut the channel");
      return 0;
    });
  }

 private:
  static Bytes status(std::uint32_t id, std::uint32_t code) {
    PacketWriter out(proto::kStatus);
    out.u32(id).u32(code).str(code == proto::kOk ? "Success" : code == proto::kEof ? "End of file" : "Unsupported").str("");
    return std::move(out).finish();
  }

  void note(std::string what) { requests_.push_back({std::move(what), replies_handed_}); }

  bool scripted_folder(const std::string& path) const {
    return script_.folders.count(path) > 0 || script_.empty_batch_folders.count(path) > 0 ||
           script_.endless_folders.count(path) > 0;
  }

  std::optional<Bytes> answer(WireReader& in) {
    std::uint8_t type = in.u8();
    if (type == proto::kInit) {
      PacketWriter out(proto::kVersionReply);
      out.u32(3);
      if (script_.limits) out.str(proto::kExtLimits).str("1");
      return std::move(out).finish();
    }
    std::uint32_t id = in.u32();
    switch (type) {
      case proto::kOpen: {
        note("OPEN");
        ++open_files_;
        PacketWriter out(proto::kHandle);
        out.u32(id).str("fake-handle");
        return std::move(out).finish();
      }
      case proto::kClose:
        if (in.str() == "fake-handle" && open_files_ > 0) --open_files_;
        note("CLOSE");
        return status(id, proto::kOk);
      case proto::kSetstat:
      case proto::kFsetstat: {
        (void)in.str();
        const FileAttrs attrs = read_attrs(in);
        std::string seen = type == proto::kSetstat ? "SETSTAT" : "FSETSTAT";
        if (type == proto::kFsetstat && open_files_ == 0) {
          note(seen + " on a closed handle");
          return status(id, proto::kFailure);
        }
        if (attrs.size) {
          script_.content.resize(*attrs.size);
          seen += " size=" + std::to_string(*attrs.size);
        }
        if (attrs.mtime) {
          mtime_ = attrs.mtime;
          seen += " times";
        }
        note(seen);
        return status(id, proto::kOk);
      }
      case proto::kStat:
      case proto::kFstat: {
        std::string path = in.str();
        if (script_.silent_paths.count(path) > 0) return std::nullopt;
        if (script_.garbage_paths.count(path) > 0) return Bytes{0xff, 0xff, 0xff, 0xff, proto::kAttrs};
        PacketWriter out(proto::kAttrs);
        out.u32(id);
        FileAttrs attrs;
        attrs.size = script_.content.size();
        write_attrs(out, attrs);
        return std::move(out).finish();
      }
      case proto::kRead: {
        (void)in.str();
        std::uint64_t offset = in.u64();
        std::uint32_t asked = in.u32();
        reads_.emplace_back(offset, asked);
        note("READ " + std::to_string(offset) + " " + std::to_string(asked));
        if (offset >= script_.content.size()) return status(id, proto::kEof);
        std::uint64_t give = std::min<std::uint64_t>(asked, script_.content.size() - offset);
        if (script_.read_size) give = std::min<std::uint64_t>(give, std::max<std::uint32_t>(1, script_.read_size(offset, asked)));
        PacketWriter out(proto::kData);
        out.u32(id).str(std::string_view(script_.content).substr(offset, give));
        return std::move(out).finish();
      }
      case proto::kWrite: {
        (void)in.str();
        std::uint64_t offset = in.u64();
        auto data = in.str_bytes();
        writes_.emplace_back(offset, static_cast<std::uint32_t>(data.size()));
        const bool refused = script_.refused_writes.count(offset) > 0;
        note("WRITE " + std::to_string(offset) + (refused ? " refused" : ""));
        if (refused) return status(id, proto::kFailure);
        if (script_.content.size() < offset + data.size()) script_.content.resize(offset + data.size());
        std::copy(data.begin(), data.end(), script_.content.begin() + static_cast<std::ptrdiff_t>(offset));
        return status(id, proto::kOk);
      }
      case proto::kOpendir: {
        std::string path = in.str();
        if (!scripted_folder(path)) return status(id, proto::kOpUnsupported);
        PacketWriter out(proto::kHandle);
        out.u32(id).str("dir:" + path);
        return std::move(out).finish();
      }
      case proto::kReaddir: {
        std::string handle = in.str();
        std::string path = handle.substr(4);
        ++readdirs_;
        const bool first = listed_.insert(path).second;
        PacketWriter out(proto::kName);
        if (script_.empty_batch_folders.count(path) > 0) {
          out.u32(id).u32(0);
          return std::move(out).finish();
        }
        if (script_.endless_folders.count(path) > 0) {
          out.u32(id).u32(1).str("file-" + std::to_string(readdirs_)).str("");
          write_attrs(out, FileAttrs::with_permissions(0100644U));
          return std::move(out).finish();
        }
        if (!first) return status(id, proto::kEof);
        const auto& entries = script_.folders.at(path);
        out.u32(id).u32(static_cast<std::uint32_t>(entries.size()));
        for (const NameEntry& e : entries) {
          out.str(e.filename).str(e.longname);
          write_attrs(out, e.attrs);
        }
        return std::move(out).finish();
      }
      case proto::kRemove:
      case proto::kRmdir: {
        std::string path = in.str();
        removals_.push_back(path);
        const bool unlisted = scripted_folder(path) && listed_.count(path) == 0;
        return status(id, type == proto::kRmdir && unlisted ? proto::kFailure : proto::kOk);
      }
      case proto::kExtended: {
        if (in.str() != proto::kExtLimits || !script_.limits) return status(id, proto::kOpUnsupported);
        PacketWriter out(proto::kExtendedReply);
        out.u32(id).u64(script_.limits->max_packet_length).u64(script_.limits->max_read_length);
        out.u64(script_.limits->max_write_length).u64(script_.limits->max_open_handles);
        return std::move(out).finish();
      }
      default:
        return status(id, proto::kOpUnsupported);
    }
  }

  FakeServerScript script_;
  std::mt19937 rng_;
  Bytes in_;
  Requests reads_;
  Requests writes_;
  std::optional<std::uint32_t> mtime_;
  std::vector<Request> requests_;
  std::uint64_t replies_handed_ = 0;
  std::uint64_t open_files_ = 0;  // every OPEN answers the same handle: opened and not yet closed
  std::set<std::string> listed_;
  std::vector<std::string> removals_;
  std::uint64_t readdirs_ = 0;
  TransportHandler* handler_ = nullptr;
  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
  std::thread thread_;
};

// A session with a fake server, and the server, which the session owns.
struct FakeSession {
  FakeServerTransport* server = nullptr;
  std::unique_ptr<SftpSession> session;
};

inline FakeSession start_fake_session(FakeServerScript script) {
  auto transport = std::make_unique<FakeServerTransport>(std::move(script));
  auto* server = transport.get();
  auto started = SftpSession::start(std::move(transport));
  if (!started) throw std::runtime_error("the session did not start: " + started.error().describe());
  return {server, std::move(started).value()};
}

// Runs `work` on a thread of its own and answers whether it ended within `limit`. When it
// has not, the server cuts the channel, so that work waiting on the session fails and ends
// before the test goes on.
inline bool ends_within(FakeServerTransport& server, std::chrono::milliseconds limit,
                        const std::function<void()>& work) {
  std::packaged_task<void()> task(work);
  auto done = task.get_future();
  std::thread runner(std::move(task));
  const bool ended = done.wait_for(limit) == std::future_status::ready;
  if (!ended) server.cut();
  runner.join();
  done.get();
  return ended;
}

// Whether the server sees no further READDIR for a second, once the requests already on
// their way had time to arrive.
inline bool readdirs_stay_still(FakeServerTransport& server) {
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const std::uint64_t settled = server.readdirs();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  return server.readdirs() == settled;
}

}  // namespace brinvale::sftp::client::testing
