#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include <boost/asio/steady_timer.hpp>

#include "sftp/attrs.h"
#include "sftp/engine.h"
#include "sftp/error.h"
#include "sftp/transport.h"

namespace brinvale::sftp::client {

// A session's settings, fixed when it starts.
struct SftpSessionSettings {
  std::uint32_t reads_in_flight = 32;   // READ requests in flight per read() call
  std::uint32_t writes_in_flight = 32;  // WRITE requests in flight per write() call
  std::chrono::milliseconds request_time_limit{30000};
  std::uint32_t max_packet = 262144;    // lowered to the server's limit when it says one
  std::uint32_t write_packet = 65536;   // the whole WRITE packet of write(), length field included
};

// An open remote file or folder: the server's handle and the client-side position used by
// read() and write(). One caller uses a RemoteFile at a time.
struct RemoteFile {
  std::string handle;
  std::string path;
  std::uint64_t offset = 0;
};

// A client session over one SFTP channel. Thread-safe: any number of threads may call it at
// once; each call posts its requests to the channel's I/O thread and waits for the reply,
// so many requests from many callers are in flight together on the one channel. Calls must
// not be made from the I/O thread itself (they fail with a Local error).
//
// When the channel reaches EOF or fails, or the server breaks the protocol, the session is
// dead: pending calls fail, and every later call fails at once with a Closed (or Protocol)
// error. The owner then drops it and opens a new one.
class SftpSession final : private TransportHandler {
 public:
  using Settings = SftpSessionSettings;

  enum class RenameMode {
    Plain,  // RENAME: fails when the target exists (on OpenSSH's server)
    Posix,  // posix-rename@openssh.com: replaces the target; falls back to Plain when not offered
  };

  // Starts the session: sends INIT, waits for VERSION, and asks limits@openssh.com when offered.
  static Result<std::unique_ptr<SftpSession>> start(std::unique_ptr<SftpTransport> transport,
                                                    Settings settings = Settings());
  // Fails what is still pending and closes the transport. Not to be called on the I/O thread.
  ~SftpSession();
  SftpSession(const SftpSession&) = delete;
  SftpSession& operator=(const SftpSession&) = delete;

  bool alive() const { return !dead_.load(); }
  const ServerInfo& server() const { return server_; }
  const Settings& settings() const { return settings_; }
  // The limits the server gave, when it offered limits@openssh.com.
  const std::optional<ServerLimits>& server_limits() const { return limits_; }
  // The largest READ request the session sends.
  std::uint32_t max_read_length() const { return max_read_; }
  // The most data one WRITE of write() carries for a handle of `handle_length` bytes.
  std::uint32_t write_chunk(std::size_t handle_length) const;
  // The most data one WRITE may carry at all (the limits' sizes), for transfers.
  std::uint32_t max_write_chunk(std::size_t handle_length) const;

  // --- Files ------------------------------------------------------------------------------
  // `flags` are proto::OpenFlags; `attrs` apply when the file is created.
  Result<RemoteFile> open(const std::string& path, std::uint32_t flags, const FileAttrs& attrs = {});
  // Opens for writing, creating or truncating, with the given permissions when created.
  Result<RemoteFile> create(const std::string& path, std::uint32_t permissions = 0644);
  // Reads up to `length` bytes at the file's offset and moves the offset past them. Fewer
  // bytes come back only at the end of the file (none there).
  Result<Bytes> read(RemoteFile& file, std::size_t length);
  // Writes all of `data` at the file's offset and moves the offset past it.
  Status write(RemoteFile& file, std::span<const std::uint8_t> data);
  void seek(RemoteFile& file, std::uint64_t offset) const { file.offset = offset; }
  // Asks the server to put the file's data on disk (fsync@openssh.com); without the
  // extension there is nothing to do and it succeeds.
  Status flush(const RemoteFile& file);
  Status close(RemoteFile& file);
  Result<FileAttrs> fstat(const RemoteFile& file);
  Status fsetstat(const RemoteFile& file, const FileAttrs& attrs);

  // --- Paths ------------------------------------------------------------------------------
  // Every entry of a folder but "." and "..", in the server's order: read_dir_within
  // (sftp/dir_reader.h) without a time limit of its own or a stop test.
  Result<std::vector<NameEntry>> read_dir(const std::string& path);
  Result<FileAttrs> stat(const std::string& path);
  Result<FileAttrs> lstat(const std::string& path);
  // SETSTAT with whatever fields `attrs` has.
  Status set_metadata(const std::string& path, const FileAttrs& attrs);
  Status rename(const std::string& from, const std::string& to, RenameMode mode = RenameMode::Plain);
  Status remove_file(const std::string& path);
  Status remove_dir(const std::string& path);
  Status mkdir(const std::string& path, const FileAttrs& attrs = {});
  Result<std::string> canonicalize(const std::string& path);
  Result<std::string> read_link(const std::string& path);
  // Makes `link_path` a symbolic link pointing to `target`.
  Status symlink(const std::string& target, const std::string& link_path);
  // Makes `link_path` a hard link to `target` (hardlink@openssh.com).
  Status hardlink(const std::string& target, const std::string& link_path);
  Result<FsStats> statvfs(const std::string& path);

  // Ends the session at once, as if its channel had failed with `reason`: it is dead from
  // now on (alive() answers false) and what is pending fails; the channel closes when the
  // session is destroyed. For a channel whose server is stuck in a request that will not end.
  void abandon(const std::string& reason);

  // --- For the pipelined transfers ----------------------------------------------------------
  // Runs `work` on the I/O thread with the engine, then sends what it queued. Returns at once.
  // `work` runs only if the session still exists by then.
  void post(std::function<void(SftpEngine&)> work);
  // The error a call gets at once when the session is dead; empty while it is alive.
  std::optional<SftpError> dead_error() const;
  // A Local error when called on the I/O thread, where waiting would block the channel.
  std::optional<SftpError> wrong_thread() const;

 private:
  SftpSession(std::unique_ptr<SftpTransport> transport, Settings settings);

  void on_bytes(std::span<const std::uint8_t> bytes) override;
  void on_closed(const std::string& reason) override;
  void flush_output();
  void note_death(const SftpError& why);
  void tick();

  // Issues one request on the I/O thread and waits for its reply.
  template <class T, class Issue>
  Result<T> call(Issue issue);

  Settings settings_;
  std::unique_ptr<SftpTransport> transport_;
  SftpEngine engine_;  // used on the I/O thread only
  std::unique_ptr<boost::asio::steady_timer> timer_;
  std::shared_ptr<int> life_ = std::make_shared<int>(0);  // reset on the I/O thread at shutdown
  ServerInfo server_;
  std::optional<ServerLimits> limits_;
  std::uint32_t max_read_ = 0;
  bool closing_ = false;  // the owner is closing the session (I/O thread only)
  std::atomic<bool> dead_{false};
  mutable std::mutex death_mutex_;
  std::optional<SftpError> death_;
};

}  // namespace brinvale::sftp::client
