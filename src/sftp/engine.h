#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "sftp/attrs.h"
#include "sftp/error.h"
#include "sftp/wire.h"

namespace brinvale::sftp::client {

// What the server said about itself in its VERSION reply.
struct ServerInfo {
  std::uint32_t version = 0;
  std::vector<std::pair<std::string, std::string>> extensions;  // name, data

  bool has(std::string_view name) const;
};

// The reply of limits@openssh.com. A zero means "no limit".
struct ServerLimits {
  std::uint64_t max_packet_length = 0;
  std::uint64_t max_read_length = 0;
  std::uint64_t max_write_length = 0;
  std::uint64_t max_open_handles = 0;
};

// The reply of statvfs@openssh.com, field by field as in struct statvfs.
struct FsStats {
  std::uint64_t bsize = 0, frsize = 0, blocks = 0, bfree = 0, bavail = 0;
  std::uint64_t files = 0, ffree = 0, favail = 0, fsid = 0, flag = 0, namemax = 0;
};

// The SFTP version 3 protocol engine of one channel. It has no I/O and no thread of its
// own and is not thread-safe: its owner calls it from one thread (the channel's I/O
// thread), hands it the bytes that arrive with feed(), sends what take_output() gives,
// and calls expire() now and then so that requests without a reply in time fail.
//
// Each request gets an id; replies are matched to requests by id in whatever order they
// come, and each request's callback runs exactly once: with the decoded reply, or with an
// error. Callbacks run inside feed(), expire() and close(), or at once inside the request
// call when the engine is dead already. They may issue new requests.
//
// A packet longer than the maximum packet size, or one that does not decode, kills the
// engine: every pending request fails with a Protocol error and later requests fail at once.
class SftpEngine {
 public:
  using Clock = std::chrono::steady_clock;

  struct Settings {
    std::uint32_t max_packet = 262144;  // the longest packet body accepted or sent
    std::chrono::milliseconds request_time_limit{30000};
  };

  using StatusCallback = std::function<void(Status)>;
  using HandleCallback = std::function<void(Result<std::string>)>;
  using DataCallback = std::function<void(Result<Bytes>)>;
  using NamesCallback = std::function<void(Result<std::vector<NameEntry>>)>;
  using AttrsCallback = std::function<void(Result<FileAttrs>)>;
  using VersionCallback = std::function<void(Result<ServerInfo>)>;
  using LimitsCallback = std::function<void(Result<ServerLimits>)>;
  using FsStatsCallback = std::function<void(Result<FsStats>)>;

  explicit SftpEngine(Settings settings);
  SftpEngine(const SftpEngine&) = delete;
  SftpEngine& operator=(const SftpEngine&) = delete;

  // --- Bytes in and out -------------------------------------------------------------------
  void feed(std::span<const std::uint8_t> bytes);
  bool has_output() const { return !out_.empty(); }
  // The packets queued since the last call, in order.
  std::vector<Bytes> take_output() { return std::exchange(out_, {}); }
  // The channel is gone: every pending request fails with `why`, and so does every later one.
  void close(SftpError why);
  bool dead() const { return death_.has_value(); }
  // Called once when the engine dies, before any pending request hears of it.
  void on_death(std::function<void(const SftpError&)> hook) { death_hook_ = std::move(hook); }
  const std::optional<SftpError>& death() const { return death_; }

  // Fails every request whose time limit passed by `now` with a Timeout error. A reply that
  // comes later for such a request is dropped.
  void expire(Clock::time_point now);
  std::size_t pending() const { return pending_.size(); }

  // --- Session set-up ---------------------------------------------------------------------
  // Sends INIT; the callback gets the server's VERSION reply.
  void init(VersionCallback done);
  const ServerInfo& server() const { return server_; }
  std::uint32_t max_packet() const { return settings_.max_packet; }
  // Lowers the maximum packet size (after limits@openssh.com); never raises it.
  void lower_max_packet(std::uint64_t max_packet);

  // The handle the next OPEN will most likely be given, for requests sent behind it before
  // its answer: the one the latest CLOSE gave back, once this server has been seen to hand
  // such a handle out again, while nothing but CLOSEs is under way. A guess to be checked
  // against the OPEN's answer; nothing when there is none to make.
  std::optional<std::string> likely_next_handle() const;

  // --- Requests; each answers its id -------------------------------------------------------
  std::uint32_t open(std::string_view path, std::uint32_t flags, const FileAttrs& attrs, HandleCallback done);
  std::uint32_t close_handle(std::string_view handle, StatusCallback done);
  // The reply's data is put into `into`, sized to the data when it comes (never more than
  // `length`, so a READ that meets the end of the file costs no more memory than its data),
  // and handed back: a caller that hands in the buffers of earlier replies
  // reads without a new allocation, and the data is copied once, from the channel's bytes
  // into that buffer, however the reply is split.
  std::uint32_t read(std::string_view handle, std::uint64_t offset, std::uint32_t length, DataCallback done,
                     Bytes into = {});
  std::uint32_t write(std::string_view handle, std::uint64_t offset, std::span<const std::uint8_t> data,
                      StatusCallback done);
  // The same WRITE without copying the data: `packet` holds write_header_size() bytes of
  // room followed by the data; the header is filled in place.
  std::uint32_t write_prepared(std::string_view handle, std::uint64_t offset, Bytes packet, StatusCallback done);
  static constexpr std::size_t write_header_size(std::size_t handle_length) {
    return 4 + 1 + 4 + 4 + handle_length + 8 + 4;
  }
  std::uint32_t lstat(std::string_view path, AttrsCallback done);
  std::uint32_t fstat(std::string_view handle, AttrsCallback done);
  std::uint32_t setstat(std::string_view path, const FileAttrs& attrs, StatusCallback done);
  std::uint32_t fsetstat(std::string_view handle, const FileAttrs& attrs, StatusCallback done);
  std::uint32_t opendir(std::string_view path, HandleCallback done);
  // One batch of entries; the end of the folder is a Status error with code EOF.
  std::uint32_t readdir(std::string_view handle, NamesCallback done);
  std::uint32_t remove(std::string_view path, StatusCallback done);
  std::uint32_t mkdir(std::string_view path, const FileAttrs& attrs, StatusCallback done);
  std::uint32_t rmdir(std::string_view path, StatusCallback done);
  std::uint32_t realpath(std::string_view path, NamesCallback done);
  std::uint32_t stat(std::string_view path, AttrsCallback done);
  std::uint32_t rename(std::string_view from, std::string_view to, StatusCallback done);
  std::uint32_t readlink(std::string_view path, NamesCallback done);
  // Makes `link_path` a symbolic link to `target`. Sent in OpenSSH's order (target first),
  // which is what OpenSSH's server and most others expect.
  std::uint32_t symlink(std::string_view target, std::string_view link_path, StatusCallback done);

  // OpenSSH extensions. When the server did not offer one, the callback gets a Status error
  // with code OP_UNSUPPORTED at once and the answer is 0.
  std::uint32_t limits(LimitsCallback done);
  std::uint32_t posix_rename(std::string_view from, std::string_view to, StatusCallback done);
  std::uint32_t fsync(std::string_view handle, StatusCallback done);
  std::uint32_t hardlink(std::string_view target, std::string_view link_path, StatusCallback done);
  std::uint32_t statvfs(std::string_view path, FsStatsCallback done);

 private:
  enum class Expect { Ok, Handle, Data, Name, Attrs, ExtendedReply };
  using Reply = std::variant<std::monostate, std::string, Bytes, std::vector<NameEntry>, FileAttrs>;
  using ReplyCallback = std::function<void(Result<Reply>)>;

  struct Pending {
    Expect expect;
    ReplyCallback done;
    Clock::time_point deadline;
    Bytes into;              // a READ's buffer for its data, sized when the data comes
    std::uint32_t asked = 0;  // a READ's length: more data than this is refused
    std::optional<std::string> guess;  // an OPEN's: the handle the server was expected to give
    bool close = false;                // a CLOSE
  };

  // A DATA reply whose data goes straight into its READ's buffer as its bytes arrive. The
  // buffer is taken out of the request while it fills, so that a request that expires or
  // fails meanwhile leaves nothing pointing into freed memory.
  struct Landing {
    std::uint32_t id = 0;
    Bytes into;
    std::size_t filled = 0;
    std::size_t length = 0;
  };

  // Starts a request packet with a fresh id; answers the writer and the id.
  std::pair<PacketWriter, std::uint32_t> begin(std::uint8_t type);
  std::uint32_t submit(PacketWriter packet, std::uint32_t id, Expect expect, ReplyCallback done);
  std::uint32_t submit_bytes(Bytes packet, std::uint32_t id, Expect expect, ReplyCallback done);
  bool refuse_if_dead(const ReplyCallback& done);
  // The handle of the latest CLOSE, while no OPEN or OPENDIR could take it first.
  std::optional<std::string> free_handle() const;
  std::optional<SftpError> unsupported(std::string_view extension) const;

  // Handles the whole packets at the front of `data`; answers the bytes used.
  std::size_t handle_packets(std::span<const std::uint8_t> data);
  void handle_packet(std::span<const std::uint8_t> body);
  // With `header` the first kDataOverhead bytes of a packet of `whole` bytes: starts its
  // landing when it is a DATA reply that fits its READ's buffer exactly. Answers whether it did.
  bool begin_landing(std::span<const std::uint8_t> header, std::size_t whole);
  // Copies what `bytes` holds of the landing's data; answers the bytes used.
  std::size_t land(std::span<const std::uint8_t> bytes);
  void fail(SftpError why);

  Settings settings_;
  Bytes in_;  // the start of a packet not yet whole
  std::optional<Landing> landing_;
  // The handle of the latest CLOSE sent, until a HANDLE reply gives it out again; and
  // whether the server gives a freed handle to the next OPEN (unknown until seen).
  std::optional<std::string> freed_handle_;
  std::optional<bool> reuses_handles_;
  std::vector<Bytes> out_;
  std::uint32_t next_id_ = 1;
  std::unordered_map<std::uint32_t, Pending> pending_;
  std::unordered_set<std::uint32_t> expired_;
  VersionCallback version_done_;
  ServerInfo server_;
  std::optional<SftpError> death_;
  std::function<void(const SftpError&)> death_hook_;
};

}  // namespace brinvale::sftp::client
