/*
 * Implements the remote file system on an FTP session. Commands made for a user throw RemoteError,
 * while the step-by-step calls return failures as values, turning a RemoteError from the session
 * into one where they catch it. Removals go through run_within, which runs the command on a
 * detached thread and lets the caller stop waiting before the server answers. Such threads, and
 * the one behind read_dir_async, hold shared references to what they use, because they can outlive
 * the call that started them. Folder listers and transfers are built by their own factories from
 * the same session.
 */
#include "fs/ftp_fs.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "base/utf8.h"
#include "base/white_space.h"
#include "fs/ambiguous_name.h"
#include "fs/symlink_target.h"
#include "fs/ftp_folder_lister.h"
#include "fs/ftp_look_fs.h"
#include "fs/ftp_session.h"
#include "fs/ftp_transfer_fs.h"

namespace brinvale::fs {
namespace {

using fs::ActiveFtpSession;
using ftp::FtpError;

RemoteFailure failure(const std::string& text) { return {RemoteFailure::Kind::Other, text}; }

// Wraps an answer that arrived in time. Done says only that the wait ended normally; the result
// inside may still be a failure.
template <class T>
RemoteWait<T> done(RemoteResult<T> result) {
  return {RemoteWait<T>::End::Done, std::move(result)};
}

constexpr std::chrono::milliseconds kStopLook{50};
constexpr std::chrono::seconds kRemoveDirLimit{60};
// The time-out text in remove_file spells this out as "15s", so the two must change together.
constexpr std::chrono::seconds kRemoveFileLimit{15};

// How a body run by run_within ended.
enum class Ended { Done, Stopped, TimedOut };

// The body's answer (an error text, or nothing) handed from its thread to the waiter.
struct Handoff {
  // Guards `finished` and `error`. The waiter reads them only while holding it.
  std::mutex mutex;
  std::condition_variable finished_cv;
  bool finished = false;
  std::optional<std::string> error;
  // Atomic because the body's thread polls it without taking the mutex.
  std::atomic<bool> given_up{false};
};

using StoppableBody = std::function<std::optional<std::string>(const StopTest& given_up)>;

// Runs `body` on a thread of its own and waits at most `limit` for it, looking at `stop`
// every 50 ms. A body that is waited for no longer sees its own stop test answer true, so it
// sends nothing more; its answer is dropped.
Ended run_within(std::chrono::milliseconds limit, const StopTest& stop, StoppableBody body,
                 std::optional<std::string>& error) {
  // Shared by both threads: after an early return the detached body still reads `given_up` and
  // stores its answer here, so this cannot live on the waiter's stack.
  auto handoff = std::make_shared<Handoff>();
  std::thread([handoff, body = std::move(body)] {
    std::optional<std::string> answer;
    try {
      answer = body([handoff] { return handoff->given_up.load(); });
    } catch (const std::exception& e) {
      // An exception leaving a detached thread would end the whole process, so it becomes the
      // answer's error text instead.
      answer = e.what();
    }
    // The error and the flag change under one lock, so a waiter that sees `finished` also sees the
    // matching error.
    std::lock_guard lock(handoff->mutex);
    handoff->error = std::move(answer);
    handoff->finished = true;
    handoff->finished_cv.notify_all();
  }).detach();
  // Measured on the steady clock, so a change of the system time neither stretches nor cuts the
  // limit.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::unique_lock lock(handoff->mutex);
  for (;;) {
    // Looked at before the stop test and the deadline, so an answer that has already arrived wins
    // over a stop or an expired limit.
    if (handoff->finished) {
      error = std::move(handoff->error);
      return Ended::Done;
    }
    // Called with the mutex held: a slow stop test also holds up the body when it wants to store
    // its answer.
    const bool stopped = stop && stop();
    const auto now = std::chrono::steady_clock::now();
    if (stopped || now >= deadline) {
      // Tells the body to send nothing further; a command already under way is not interrupted by
      // this. When a stop and the deadline coincide, the stop is reported.
      handoff->given_up = true;
      return stopped ? Ended::Stopped : Ended::TimedOut;
    }
    // Sleeps for the shorter of 50 ms and the time left: with 20 ms to go it waits at most 20 ms,
    // then finds the deadline reached. A spurious wake only repeats the checks.
    handoff->finished_cv.wait_for(lock, std::min<std::chrono::steady_clock::duration>(kStopLook, deadline - now));
  }
}

// A removal run by run_within: a stop or the time limit (`timed_out` its text) or the body's
// failure is thrown as RemoteError.
void removal_within(std::chrono::milliseconds limit, const StopTest& stop, const std::string& timed_out,
                    StoppableBody body) {
  std::optional<std::string> error;
  const Ended ended = run_within(limit, stop, std::move(body), error);
  if (ended == Ended::Stopped) throw RemoteError("stopped");
  if (ended == Ended::TimedOut) throw RemoteError(timed_out);
  if (error) throw RemoteError(*error);
}

// For the two early endings only: any value but Stopped comes out as TimedOut, so callers must
// sort out Done first.
template <class T>
RemoteWait<T> ended_early(Ended ended) {
  return {ended == Ended::Stopped ? RemoteWait<T>::End::Stopped : RemoteWait<T>::End::TimedOut, std::nullopt};
}

// A file read with RETR or written with STOR on the control connection, from its start.
class FtpFile final : public RemoteFile {
 public:
  FtpFile(std::shared_ptr<ActiveFtpSession> session, std::string path, OpenFor mode)
      : session_(std::move(session)), path_(std::move(path)), mode_(mode) {}

  RemoteResult<std::uint64_t> read_into(std::uint64_t offset, const ByteSink& sink,
                                        const StreamOptions& options) override {
    if (offset != 0) return failure("FTP sessions read files from their start only");
    std::uint64_t total = 0;
    try {
      std::optional<RemoteFailure> stopped;
      session_->read_stream(path_, [&](std::span<const std::uint8_t> piece) {
        // The callback returns nothing to read_stream, so after a cancel or a sink failure the
        // pieces that still come are dropped here and the first reason is kept.
        if (stopped) return;
        if (options.cancelled && options.cancelled()) {
          stopped = RemoteFailure{RemoteFailure::Kind::Cancelled, "cancelled"};
          return;
        }
        if (auto fed = sink(piece); !fed) {
          stopped = fed.error();
          return;
        }
        // Counted only after the sink has accepted the piece, so progress and the final answer
        // leave out a piece it refused.
        total += piece.size();
        if (options.progress) options.progress(total);
      });
      // Reached when read_stream returns normally. If it throws instead, its own error text is
      // returned, even when a cancel or sink failure was recorded before.
      if (stopped) return *stopped;
    } catch (const RemoteError& e) {
      return failure(e.what());
    }
    return total;
  }

  StreamWritten write_from(std::uint64_t offset, const ByteSource& source, const StreamOptions& options) override {
    StreamWritten written;
    if (offset != 0 || mode_ == OpenFor::Reading) {
      written.error = failure("FTP sessions write whole files only");
      return written;
    }
    // The source's failure stops the upload; the server keeps what it received.
    struct SourceFailed {};
    // Carries the reason out of the callback, as SourceFailed itself holds nothing; it is set
    // before each throw.
    std::optional<RemoteFailure> source_error;
    try {
      session_->upload_from(path_, [&](std::span<std::uint8_t> buffer) -> std::size_t {
        if (options.cancelled && options.cancelled()) {
          source_error = RemoteFailure{RemoteFailure::Kind::Cancelled, "cancelled"};
          throw SourceFailed{};
        }
        auto got = source(buffer);
        if (!got) {
          source_error = got.error();
          throw SourceFailed{};
        }
        // Counts bytes handed to the upload, not bytes the server has confirmed. Pieces of 65536,
        // 65536 and 100 give 131172; a piece of 0 adds nothing and reports no progress.
        written.contiguous += got.value();
        if (options.progress && got.value() > 0) options.progress(written.contiguous);
        return got.value();
      });
    } catch (const SourceFailed&) {
      written.error = source_error;
      // A cancel is reported through `error` alone, so the caller can tell it from a source that
      // could not deliver its data.
      written.source_failed = source_error && !source_error->cancelled();
    } catch (const RemoteError& e) {
      written.error = failure(e.what());
    }
    return written;
  }

  // Asks the session for the size by path, as there is no open handle; the other attributes keep
  // their defaults.
  RemoteResult<RemoteAttrs> fstat() override {
    RemoteAttrs attrs;
    attrs.size = session_->file_size(path_);
    return attrs;
  }
  RemoteStatus truncate(std::uint64_t) override { return failure("FTP sessions cannot truncate files"); }
  // Each read_into or write_from is a complete transfer of its own, so nothing is left to flush or
  // close between calls.
  RemoteStatus flush() override { return {}; }
  RemoteStatus close() override { return {}; }
  std::uint32_t default_read_chunk() const override { return 65536; }
  std::uint32_t default_write_chunk() const override { return 65536; }
  std::uint32_t largest_read_chunk() const override { return 65536; }

 private:
  std::shared_ptr<ActiveFtpSession> session_;
  std::string path_;
  OpenFor mode_;
};

// Must be owned by a shared_ptr, because pinned(), for_transfer() and read_dir_async() call
// shared_from_this().
class FtpRemoteFs final : public FtpLookFs, public std::enable_shared_from_this<FtpRemoteFs> {
 public:
  explicit FtpRemoteFs(std::shared_ptr<ActiveFtpSession> session) : session_(std::move(session)) {
    // The transfer connection's streams word their own failures (the RETR, the data, the
    // closing reply); a download that fails leaves no partial file (there is no resume).
    features_.download_texts = {.open = "{0}",
                                .read = "{0}",
                                .create = "Failed to create local destination file: {0}",
                                .write = "Failed to write to local file: {0}",
                                .close = "Failed to write to local file: {0}",
                                .stream = "{0}",
                                .cancelled_log = "[ftp_download] Cancelled by user: transfer_id='{0}'",
                                .log_target = "ftp"};
  }

  RemoteListing list_dir(const std::string& path) override { return session_->list_dir(path); }
  std::string canonicalize(const std::string& path) override { return session_->canonicalize(path); }
  // FTP text reads have the byte read's limit and text.
  std::string read_text(const std::string& path) override {
    // The bytes are converted leniently, so a file that is not valid UTF-8 still reads, but the
    // text may not match its bytes if written back.
    const auto bytes = session_->read_binary(path);
    return to_utf8_lossy(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  }
  std::vector<std::uint8_t> read_binary(const std::string& path) override { return session_->read_binary(path); }
  // The commands that change an item refuse a path two items of its folder are shown as.
  void write_binary(const std::string& path, std::span<const std::uint8_t> data) override {
    // The path is passed twice: once as the place to look, once as the text the error names. The
    // check comes before the write, so a refused path leaves the file untouched.
    refuse_ambiguous_remote_name(*this, path, path);
    session_->write_binary(path, data);
  }
  void create_dir(const std::string& path) override { session_->create_dir(path); }
  void ensure_dir(const std::string& path) override { session_->ensure_dir(path); }
  void create_file(const std::string& path, bool overwrite) override {
    // The folder is listed only when an existing file may be replaced; without `overwrite` that
    // extra listing is spared.
    if (overwrite) refuse_ambiguous_remote_name(*this, path, path);
    session_->create_file(path, overwrite);
  }
  void rename(const std::string& old_path, const std::string& new_path) override {
    // Only the old path is checked, since it picks the item to be changed; the new one goes to the
    // session as given.
    refuse_ambiguous_remote_name(*this, old_path, old_path);
    session_->rename(old_path, new_path);
  }
  std::string read_link(const std::string&) override {
    throw RemoteError("Symlink reading is not supported on FTP sessions");
  }
  void create_symlink(const std::string&, const std::string&) override {
    throw RemoteError("Symlink creation is not supported on FTP sessions");
  }
  // A relative target is taken from the link's folder, as on every session.
  ResolvedSymlink resolve_symlink(const std::string& path, const std::optional<std::string>& target) override {
    // Stays empty when the target is absent or blank, which leaves the session to work from the
    // path alone. The trimmed link serves only to resolve the target; the session gets `path` as
    // it came.
    std::optional<std::string> resolved;
    const std::string link(trim_white_space(path));
    if (target && !trim_white_space(*target).empty()) resolved = resolve_posix_symlink_target(link, *target);
    return session_->resolve_symlink(path, resolved);
  }
  void set_permissions(const std::string& path, std::uint32_t permissions, bool recursive,
                       PermissionTargets targets) override {
    refuse_ambiguous_remote_name(*this, path, path);
    // Left empty for any other value of `targets`, so the session receives no type filter.
    std::optional<std::string> type;
    if (targets == PermissionTargets::Dirs) type = "dirs";
    if (targets == PermissionTargets::Files) type = "files";
    session_->set_permissions(path, permissions, recursive, type);
  }
  // The removal on the control connection, waited for at most 60 s; a stop or the time limit
  // ends the wait at once and the removal at its next command.
  bool remove_tree(const std::string& path, const StopTest& stop) override {
    // The session and path are captured by value because the removal may still be running after
    // this call has thrown for a stop or the time limit.
    removal_within(kRemoveDirLimit, stop, fmt::format("FTP remove_dir timed out for '{}'", path),
                   [session = session_, path](const StopTest& given_up) -> std::optional<std::string> {
                     try {
                       session->remove_tree(path, given_up);
                     } catch (const RemoteError& e) {
                       return std::string(e.what());
                     }
                     return std::nullopt;
                   });
    return true;
  }
  // DELE on the control connection, waited for at most 15 s.
  bool remove_file(const std::string& path, const StopTest& stop) override {
    removal_within(kRemoveFileLimit, stop, fmt::format("FTP remove_file timed out after 15s for '{}'", path),
                   [session = session_, path](const StopTest& given_up) -> std::optional<std::string> {
                     // The thread may get going only after the wait has ended; without this look a
                     // DELE could go out after the caller was told the removal had stopped. Once
                     // the command is sent, giving up ends only the wait.
                     if (given_up()) return std::string("stopped");
                     if (auto refused = session->simple("DELE", path)) {
                       return fmt::format("Failed to delete file: {}", *refused);
                     }
                     return std::nullopt;
                   });
    return true;
  }
  bool make_dirs(const std::vector<std::string>& paths) override {
    session_->make_dirs(paths);
    return true;
  }
  std::optional<std::string> checksum(const std::string& path, bool md5) override {
    return session_->calculate_checksum(path, md5);
  }
  std::unique_ptr<FolderLister> open_folder_lister() override { return open_ftp_folder_lister(session_); }
  bool ping() override { return session_->ping(); }

  // "Not found" only when the server said so; a server that would not say cannot tell.
  RemoteResult<RemoteAttrs> stat(const std::string& path) override {
    fs::FtpLook look;
    try {
      look = session_->look(path);
    } catch (const RemoteError& e) {
      return failure(e.what());
    }
    return fs::look_attrs(look);
  }
  RemoteStatus set_times(const std::string&, std::uint32_t, std::uint32_t) override {
    return failure("FTP sessions cannot set modification times");
  }
  RemoteStatus make_one_dir(const std::string& path) override { return status(session_->simple("MKD", path)); }
  RemoteWait<void> remove_file_within(const std::string& path, std::chrono::milliseconds limit,
                                      const StopTest& stop) override {
    return simple_within("DELE", path, limit, stop);
  }
  RemoteWait<void> remove_dir_within(const std::string& path, std::chrono::milliseconds limit,
                                     const StopTest& stop) override {
    return simple_within("RMD", path, limit, stop);
  }
  RemoteStatus rename_item(const std::string& old_path, const std::string& new_path) override {
    return status(session_->rename_raw(old_path, new_path));
  }
  RemoteWait<std::vector<RemoteDirEntry>> read_dir(const std::string& path, const StopTest& stop,
                                                   std::chrono::milliseconds) override {
    // The stop test is looked at once, before the listing starts, and the time limit is not
    // applied: the listing then runs to its end on the caller's thread.
    if (stop && stop()) return {RemoteWait<std::vector<RemoteDirEntry>>::End::Stopped, std::nullopt};
    return done(entries_of(path));
  }
  std::shared_ptr<void> read_dir_async(const std::string& path, DirReadDone callback) override {
    // A token whose lifetime alone matters, not its value. The caller keeps it for as long as it
    // wants the answer; the thread holds only a weak reference, so dropping the token before the
    // listing ends suppresses the callback.
    auto interest = std::make_shared<int>(0);
    std::weak_ptr<int> weak = interest;
    // `self` keeps this object and its session alive until the listing ends. The callback runs on
    // this new thread, not on the caller's.
    std::thread([self = shared_from_this(), path, callback = std::move(callback), weak] {
      auto result = self->entries_of(path);
      if (weak.lock()) callback(std::move(result));
    }).detach();
    return interest;
  }
  RemoteResult<std::unique_ptr<RemoteFile>> open_file(const std::string& path, OpenFor mode) override {
    // Sends nothing to the server, so opening succeeds even for a missing file; the failure shows
    // at the first read or write.
    return std::unique_ptr<RemoteFile>(std::make_unique<FtpFile>(session_, path, mode));
  }

  std::shared_ptr<RemoteFs> pinned() override { return shared_from_this(); }
  std::shared_ptr<RemoteFs> for_transfer(const TransferUse& use) override {
    return make_ftp_transfer_fs(session_, shared_from_this(), use);
  }
  const RemoteFeatures& features() const override { return features_; }
  std::optional<RemoteServer> server() const override {
    return RemoteServer{session_->host, session_->username, session_->port};
  }
  std::shared_ptr<ServerShell> shell() override { return nullptr; }

 private:
  static RemoteStatus status(const std::optional<std::string>& error) {
    if (!error) return {};
    return failure(*error);
  }

  // One command on the control connection within `limit`, `stop` looked at while it waits.
  RemoteWait<void> simple_within(const char* verb, const std::string& path, std::chrono::milliseconds limit,
                                 const StopTest& stop) {
    // Checked before a thread is started, so a call that is already stopped costs no command.
    if (stop && stop()) return {RemoteWait<void>::End::Stopped, std::nullopt};
    std::optional<std::string> error;
    const Ended ended = run_within(
        limit, stop,
        [session = session_, verb = std::string(verb), path](const StopTest& given_up) -> std::optional<std::string> {
          if (given_up()) return std::string("stopped");
          return session->simple(verb, path);
        },
        error);
    if (ended != Ended::Done) return ended_early<void>(ended);
    // A refusal by the server is still Done, with the failure inside: a refused RMD gives Done and
    // an error text, while a wait that ran out gives TimedOut and no result.
    return done(status(error));
  }

  // Runs on the caller's thread for read_dir and on a detached one for read_dir_async, so a
  // RemoteError is turned into a value here and cannot escape that thread.
  RemoteResult<std::vector<RemoteDirEntry>> entries_of(const std::string& path) {
    try {
      return ftp_dir_entries(session_->read_dir(path));
    } catch (const RemoteError& e) {
      return failure(e.what());
    }
  }

  std::shared_ptr<ActiveFtpSession> session_;
  RemoteFeatures features_;
};

}  // namespace

// Built with make_shared because shared_from_this() throws std::bad_weak_ptr on an object no
// shared_ptr owns.
std::shared_ptr<RemoteFs> make_ftp_remote_fs(std::shared_ptr<fs::ActiveFtpSession> session) {
  return std::make_shared<FtpRemoteFs>(std::move(session));
}

}  // namespace brinvale::fs
