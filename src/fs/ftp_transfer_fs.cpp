#include "fs/ftp_transfer_fs.h"

#include <utility>
#include <vector>

#include <fmt/format.h>

#include "app/logging/log.h"
#include "fs/ftp_folder_lister.h"
#include "fs/ftp_look_fs.h"
#include "fs/ftp_session.h"
#include "fs/ftp_transfer_link.h"
#include "fs/remote_path.h"

namespace brinvale::fs {
namespace {

constexpr const char* kTarget = "ftp";
constexpr std::size_t kPiece = 65536;

RemoteFailure failure(std::string text) { return {RemoteFailure::Kind::Other, std::move(text)}; }
RemoteFailure cancelled() { return {RemoteFailure::Kind::Cancelled, "cancelled"}; }

// The connection lent to one transfer, shared by its file system and the files it opened. A
// failed transfer drops it; when it was the control connection, that is replaced once the
// last of them is done.
class Lent {
 public:
  Lent(std::shared_ptr<fs::ActiveFtpSession> session, std::unique_ptr<FtpLease> lease, StopTest stop)
      : session_(std::move(session)), lease_(std::move(lease)), stop_(std::move(stop)) {}
  Lent(const Lent&) = delete;
  Lent& operator=(const Lent&) = delete;
  ~Lent() {
    const bool reconnect = lease_ && lease_->on_control() && lease_->spoiled();
    lease_.reset();
    if (!reconnect) return;
    if (auto failed = session_->reconnect()) {
      app::logging::warn(kTarget, "[ftp_transfer] Reconnect after a failed transfer failed: {}", *failed);
    }
  }

  // False for a transfer stopped while it waited for a connection.
  bool has() const { return lease_ && lease_->has_link(); }
  void spoil() {
    if (lease_) lease_->spoil();
  }
  bool on_control() const { return lease_ && lease_->on_control(); }

  // Runs `step` on the connection; after a failure that left the idle pooled connection the
  // transfer began with lost, once more on another one. A failure that ends it spoils the
  // connection.
  template <class Step>
  auto run(Step&& step) -> decltype(step(std::declval<FtpTransferLink&>())) {
    try {
      return step(lease_->link());
    } catch (const FtpLinkError& e) {
      if (!e.lost() || lease_->replace_lost(stop_) != FtpLease::Replaced::Yes) {
        lease_->spoil();
        throw;
      }
    }
    try {
      return step(lease_->link());
    } catch (const FtpLinkError&) {
      lease_->spoil();
      throw;
    }
  }

 private:
  std::shared_ptr<fs::ActiveFtpSession> session_;
  std::unique_ptr<FtpLease> lease_;
  StopTest stop_;
};

// A remote file read with one RETR on the lent connection, from its start. A binary copy
// that ends before the size the caller expects is not the file: it fails.
class FtpRetrFile final : public RemoteFile {
 public:
  FtpRetrFile(std::shared_ptr<Lent> lent, FtpDataLink data, bool binary)
      : lent_(std::move(lent)), data_(std::move(data)), binary_(binary) {}
  // A stream left before its closing reply leaves that reply unread: the connection is dropped.
  ~FtpRetrFile() override {
    if (!finished_) lent_->spoil();
  }

  RemoteResult<std::uint64_t> read_into(std::uint64_t offset, const ByteSink& sink,
                                        const StreamOptions& options) override {
    if (offset != 0 || finished_) return failure("FTP sessions read files from their start only");
    // A cancel ends a read that waits for a stalled server at once.
    if (options.cancelled) data_.stop_when(options.cancelled);
    std::vector<std::uint8_t> buffer(kPiece, 0);
    std::uint64_t count = 0;
    for (;;) {
      std::size_t got = 0;
      try {
        got = data_.read(buffer);
      } catch (const FtpLinkError& e) {
        if (e.kind() == FtpLinkError::Kind::Stopped) return cancelled();
        return failure(fmt::format("Failed to read from FTP stream: {}", e.what()));
      }
      if (got == 0) break;
      if (auto fed = sink(std::span<const std::uint8_t>(buffer.data(), got)); !fed) return fed.error();
      count += got;
      if (options.progress) options.progress(count);
    }
    try {
      data_.finish();
    } catch (const FtpLinkError& e) {
      return failure(fmt::format("Failed to finalize FTP download: {}", e.what()));
    }
    finished_ = true;
    if (binary_ && options.expected_size && count < *options.expected_size) {
      lent_->spoil();
      return failure(
          fmt::format("Failed to finalize FTP download: the server sent {} of {} bytes", count, *options.expected_size));
    }
    return count;
  }

  StreamWritten write_from(std::uint64_t, const ByteSource&, const StreamOptions&) override {
    StreamWritten written;
    written.error = failure("FTP sessions write whole files only");
    return written;
  }
  RemoteResult<RemoteAttrs> fstat() override { return RemoteAttrs{}; }
  RemoteStatus truncate(std::uint64_t) override { return failure("FTP sessions cannot truncate files"); }
  RemoteStatus flush() override { return {}; }
  RemoteStatus close() override { return {}; }
  std::uint32_t default_read_chunk() const override { return kPiece; }
  std::uint32_t default_write_chunk() const override { return kPiece; }
  std::uint32_t largest_read_chunk() const override { return kPiece; }

 private:
  std::shared_ptr<Lent> lent_;
  FtpDataLink data_;
  bool binary_;
  bool finished_ = false;
};

// A remote file written with one STOR on the lent connection, from its start: the writes go
// to the data connection as the source gives them, and the close flushes the stream (on TLS
// the gathered writes, then the close-notify) and checks the closing reply. The failures are
// worded here ("Failed to write to FTP stream: {}", "Failed to flush FTP upload stream: {}",
// "Failed to finalize FTP upload: {}"); a failure of the source is handed on unchanged.
class FtpStorFile final : public RemoteFile {
 public:
  FtpStorFile(std::shared_ptr<Lent> lent, FtpDataLink data) : lent_(std::move(lent)), data_(std::move(data)) {}
  // A stream left before its closing reply leaves that reply unread: the connection is dropped.
  ~FtpStorFile() override {
    if (!finished_) lent_->spoil();
  }

  RemoteResult<std::uint64_t> read_into(std::uint64_t, const ByteSink&, const StreamOptions&) override {
    return failure("A file opened for writing is not read");
  }

  StreamWritten write_from(std::uint64_t offset, const ByteSource& source, const StreamOptions& options) override {
    StreamWritten written;
    if (offset != 0 || ended_) {
      written.error = failure("FTP sessions write whole files only");
      return written;
    }
    // A cancel ends a write that waits for a stalled server at once.
    if (options.cancelled) data_.stop_when(options.cancelled);
    std::vector<std::uint8_t> buffer(kPiece, 0);
    for (;;) {
      if (options.cancelled && options.cancelled()) {
        written.error = cancelled();
        return ended(std::move(written));
      }
      auto got = source(buffer);
      if (!got) {
        written.error = got.error();
        written.source_failed = true;
        return ended(std::move(written));
      }
      if (got.value() == 0) break;
      try {
        data_.write(std::span<const std::uint8_t>(buffer.data(), got.value()));
      } catch (const FtpLinkError& e) {
        written.error = e.kind() == FtpLinkError::Kind::Stopped
                            ? cancelled()
                            : failure(fmt::format("Failed to write to FTP stream: {}", e.what()));
        return ended(std::move(written));
      }
      written.contiguous += got.value();
      if (options.progress) options.progress(written.contiguous);
    }
    if (options.close_when_written) written.closed = close();
    return written;
  }

  RemoteResult<RemoteAttrs> fstat() override { return RemoteAttrs{}; }
  RemoteStatus truncate(std::uint64_t) override { return failure("FTP sessions cannot truncate files"); }
  RemoteStatus flush() override { return {}; }
  RemoteStatus close() override {
    if (finished_) return {};
    // A stream that failed was never finished: it closes with that failure, never as a success.
    if (ended_) return failure("The FTP upload stream ended with a failure");
    ended_ = true;
    try {
      data_.flush();
    } catch (const FtpLinkError& e) {
      return failure(fmt::format("Failed to flush FTP upload stream: {}", e.what()));
    }
    try {
      data_.finish();
    } catch (const FtpLinkError& e) {
      return failure(fmt::format("Failed to finalize FTP upload: {}", e.what()));
    }
    finished_ = true;
    return {};
  }
  std::uint32_t default_read_chunk() const override { return kPiece; }
  std::uint32_t default_write_chunk() const override { return kPiece; }
  std::uint32_t largest_read_chunk() const override { return kPiece; }

 private:
  // A stream that failed is not finished: its connection goes when the file does.
  StreamWritten ended(StreamWritten written) {
    ended_ = true;
    return written;
  }

  std::shared_ptr<Lent> lent_;
  FtpDataLink data_;
  bool ended_ = false;
  bool finished_ = false;
};

// The session's own file system, but for the look at a transfer's file, its RETR or STOR and
// the listing of its folder.
class FtpTransferFs final : public FtpLookFs {
 public:
  FtpTransferFs(std::shared_ptr<fs::ActiveFtpSession> session, std::shared_ptr<RemoteFs> control,
                std::shared_ptr<Lent> lent, TransferUse use)
      : session_(std::move(session)),
        control_(std::move(control)),
        lent_(std::move(lent)),
        use_(std::move(use)),
        features_(control_->features()) {
    // Its STOR makes the missing folders and words its failures.
    features_.open_makes_parents = true;
    features_.upload_texts = {.local_size = "Failed to open local source file: {0}",
                              .open_local = "Failed to open local source file: {0}",
                              .create = "{0}",
                              .read = "Failed to read from local file: {0}",
                              .write = "{0}",
                              .finalize = "{0}",
                              .plain_stream = "{0}",
                              .cancelled_log = "[ftp_upload] Cancelled by user: transfer_id='{0}'",
                              .log_target = "ftp"};
  }

  // The look on the lent connection (fs::look_attrs).
  RemoteResult<RemoteAttrs> stat(const std::string& path) override {
    if (!lent_->has()) return cancelled();
    const std::string at = session_->absolute_path(path);
    fs::FtpLook look;
    try {
      look = lent_->run([&](FtpTransferLink& link) { return link.look(at); });
    } catch (const FtpLinkError& e) {
      return failure(e.what());
    }
    return fs::look_attrs(look);
  }

  // Reading: RETR in the transfer type the caller's choice and the file's name ask for; the
  // texts are the whole answers ("FTP failed to set transfer mode: {}", "Failed to retrieve
  // file: {}").
  RemoteResult<std::unique_ptr<RemoteFile>> open_file(const std::string& path, OpenFor mode) override {
    if (mode == OpenFor::Replacing) return open_file_for_upload(path, mode, -1);
    if (mode != OpenFor::Reading) return control_->open_file(path, mode);
    if (!lent_->has()) return cancelled();
    const std::string at = session_->absolute_path(path);
    const bool binary = ftp_download_is_binary(use_.transfer_mode, remote_last_name(at));
    try {
      FtpDataLink data = lent_->run([&](FtpTransferLink& link) {
        link.use_type(binary);
        try {
          return link.retr(at);
        } catch (const FtpLinkError& e) {
          throw FtpLinkError(fmt::format("Failed to retrieve file: {}", e.what()), e.kind(), e.code());
        }
      });
      return std::unique_ptr<RemoteFile>(std::make_unique<FtpRetrFile>(lent_, std::move(data), binary));
    } catch (const FtpLinkError& e) {
      return failure(e.what());
    }
  }

  // Replacing: STOR in the transfer type the caller's choice, the file's name and (with a
  // source) its first bytes ask for; when the server refuses it (but for a refused argument and
  // a lost connection), the missing parent folders are made and STOR is sent once more. The
  // texts are the whole answers ("FTP upload open error: {}", "Failed to initiate FTP upload
  // for '{}' (initial error: {}): {}").
  RemoteResult<std::unique_ptr<RemoteFile>> open_file_for_upload(const std::string& path, OpenFor mode,
                                                                 int source) override {
    if (mode != OpenFor::Replacing) return control_->open_file(path, mode);
    if (!lent_->has()) return cancelled();
    const std::string at = session_->absolute_path(path);
    bool binary = true;
    try {
      binary = source >= 0 ? ftp_upload_is_binary(use_.transfer_mode, remote_last_name(at), source)
                           : ftp_download_is_binary(use_.transfer_mode, remote_last_name(at));
    } catch (const std::runtime_error& e) {
      return failure(e.what());
    }
    try {
      FtpDataLink data = lent_->run([&](FtpTransferLink& link) {
        link.use_type(binary);
        try {
          return link.stor(at);
        } catch (const FtpLinkError& first) {
          const std::string initial = first.what();
          if (first.kind() == FtpLinkError::Kind::RefusedArgument) throw;
          if (first.lost()) throw FtpLinkError(fmt::format("FTP upload open error: {}", initial), first.kind());
          try {
            link.make_parents(at);
            return link.stor(at);
          } catch (const FtpLinkError& second) {
            throw FtpLinkError(
                fmt::format("Failed to initiate FTP upload for '{}' (initial error: {}): {}", at, initial, second.what()),
                second.kind(), second.code());
          }
        }
      });
      return std::unique_ptr<RemoteFile>(std::make_unique<FtpStorFile>(lent_, std::move(data)));
    } catch (const FtpLinkError& e) {
      return failure(e.what());
    }
  }

  // The folder read on the lent connection, so that a transfer that holds the control
  // connection can still list (the upload's look for names shown alike).
  RemoteWait<std::vector<RemoteDirEntry>> read_dir(const std::string& path, const StopTest& stop,
                                                   std::chrono::milliseconds) override {
    using Wait = RemoteWait<std::vector<RemoteDirEntry>>;
    if (stop && stop()) return {Wait::End::Stopped, std::nullopt};
    if (!lent_->has()) return {Wait::End::Done, RemoteResult<std::vector<RemoteDirEntry>>(cancelled())};
    const std::string at = session_->absolute_path(path);
    try {
      auto listed = lent_->run(
          [&](FtpTransferLink& link) { return link.list(at, *session_->mlsd, lent_->on_control()); });
      return {Wait::End::Done, RemoteResult<std::vector<RemoteDirEntry>>(ftp_dir_entries(std::move(listed)))};
    } catch (const FtpLinkError& e) {
      return {Wait::End::Done, RemoteResult<std::vector<RemoteDirEntry>>(failure(e.what()))};
    }
  }

  // Everything else is the session's, on its control connection.
  RemoteListing list_dir(const std::string& path) override { return control_->list_dir(path); }
  std::string canonicalize(const std::string& path) override { return control_->canonicalize(path); }
  std::string read_text(const std::string& path) override { return control_->read_text(path); }
  std::vector<std::uint8_t> read_binary(const std::string& path) override { return control_->read_binary(path); }
  void write_binary(const std::string& path, std::span<const std::uint8_t> data) override {
    control_->write_binary(path, data);
  }
  void create_dir(const std::string& path) override { control_->create_dir(path); }
  void ensure_dir(const std::string& path) override { control_->ensure_dir(path); }
  void create_file(const std::string& path, bool overwrite) override { control_->create_file(path, overwrite); }
  void rename(const std::string& old_path, const std::string& new_path) override {
    control_->rename(old_path, new_path);
  }
  std::string read_link(const std::string& path) override { return control_->read_link(path); }
  void create_symlink(const std::string& target, const std::string& link_path) override {
    control_->create_symlink(target, link_path);
  }
  ResolvedSymlink resolve_symlink(const std::string& path, const std::optional<std::string>& target) override {
    return control_->resolve_symlink(path, target);
  }
  void set_permissions(const std::string& path, std::uint32_t permissions, bool recursive,
                       PermissionTargets targets) override {
    control_->set_permissions(path, permissions, recursive, targets);
  }
  bool remove_tree(const std::string& path, const StopTest& stop) override { return control_->remove_tree(path, stop); }
  bool remove_file(const std::string& path, const StopTest& stop) override { return control_->remove_file(path, stop); }
  bool make_dirs(const std::vector<std::string>& paths) override { return control_->make_dirs(paths); }
  std::optional<std::string> checksum(const std::string& path, bool md5) override {
    return control_->checksum(path, md5);
  }
  std::unique_ptr<FolderLister> open_folder_lister() override { return control_->open_folder_lister(); }
  bool ping() override { return control_->ping(); }
  RemoteStatus set_times(const std::string& path, std::uint32_t modified, std::uint32_t accessed) override {
    return control_->set_times(path, modified, accessed);
  }
  RemoteStatus make_one_dir(const std::string& path) override { return control_->make_one_dir(path); }
  RemoteWait<void> remove_file_within(const std::string& path, std::chrono::milliseconds limit,
                                      const StopTest& stop) override {
    return control_->remove_file_within(path, limit, stop);
  }
  RemoteWait<void> remove_dir_within(const std::string& path, std::chrono::milliseconds limit,
                                     const StopTest& stop) override {
    return control_->remove_dir_within(path, limit, stop);
  }
  RemoteStatus rename_item(const std::string& old_path, const std::string& new_path) override {
    return control_->rename_item(old_path, new_path);
  }
  std::shared_ptr<void> read_dir_async(const std::string& path, DirReadDone done) override {
    return control_->read_dir_async(path, std::move(done));
  }
  std::shared_ptr<RemoteFs> pinned() override { return control_->pinned(); }
  std::shared_ptr<RemoteFs> for_transfer(const TransferUse& use) override { return control_->for_transfer(use); }
  const RemoteFeatures& features() const override { return features_; }
  std::optional<RemoteServer> server() const override { return control_->server(); }
  std::shared_ptr<ServerShell> shell() override { return control_->shell(); }

 private:
  std::shared_ptr<fs::ActiveFtpSession> session_;
  std::shared_ptr<RemoteFs> control_;
  std::shared_ptr<Lent> lent_;
  TransferUse use_;
  RemoteFeatures features_;
};

}  // namespace

std::shared_ptr<RemoteFs> make_ftp_transfer_fs(std::shared_ptr<fs::ActiveFtpSession> session,
                                               std::shared_ptr<RemoteFs> control, const TransferUse& use) {
  std::unique_ptr<FtpLease> lease;
  try {
    lease = FtpLease::take(*session, use.stop);
  } catch (const FtpLinkError& e) {
    throw ChannelUnavailable(e.what());
  }
  auto lent = std::make_shared<Lent>(session, std::move(lease), use.stop);
  return std::make_shared<FtpTransferFs>(std::move(session), std::move(control), std::move(lent), use);
}

}  // namespace brinvale::fs
