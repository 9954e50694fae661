/*
 * Copies one file between two remote paths by one of three roads: a shell copy on the server, a
 * stream between two sessions, or a download and upload through a local staging file.
 * transfer_remote_to_remote settles the paths, refuses a copy onto itself, answers "skip", and
 * tries the shell copy before it falls back to either other road. In the streamed copy a reader
 * thread fills a BlockQueue while the calling thread drains it into the destination. Errors come
 * back as a TransferError, which is empty on success, and the roads share one ProgressReporter.
 */
#include "transfer/remote_to_remote.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "app/app_handle.h"
#include "app/logging/log.h"
#include "app/paths.h"
#include "base/uuid.h"
#include "local/fd.h"
#include "local/private_folder.h"
#include "transfer/conflict.h"
#include "transfer/upload.h"
#include "fs/make_dirs.h"
#include "fs/remote_fs.h"
#include "transfer/progress.h"
#include "fs/ambiguous_name.h"
#include "fs/remote_path.h"
#include "base/white_space.h"
#include "state/app_state.h"
#include "base/shell_quote.h"

namespace brinvale::transfer {
namespace {

constexpr const char* kTarget = "commands::sftp";
// 900 seconds is 15 minutes. A shell copy that runs past it ends the transfer with an error
// instead of falling back to the stream.
constexpr std::chrono::seconds kServerCopyLimit{900};
constexpr std::chrono::seconds kSameFileCheckLimit{15};
// 16 MiB, tested before a block is added, so the queue may pass it by less than one block.
constexpr std::size_t kQueuedBytes = 16u << 20;
// The folder of the temporary folder that holds the staging files of copies through FTP.
constexpr const char* kStagingFolder = "brinvale_r2r";


std::string same_file_text(const std::string& path) {
  return fmt::format("Source and destination are the same file: '{}'", path);
}

// The last non-empty piece of the destination, or "file".
std::string dest_file_name(const std::string& dest) {
  std::string last = fs::remote_last_name(dest);
  return last.empty() ? "file" : last;
}

// An end that gives no server identity makes this false, so unknown servers count as different
// ones.
bool same_server(const fs::RemoteFs& a, const fs::RemoteFs& b) {
  const auto one = a.server();
  const auto other = b.server();
  return one && other && fs::same_remote_server(*one, *other);
}

// Asks the server whether both paths name one file (a link or hard link included). Only a
// clear "no" counts as different.
bool maybe_same_file_on_server(fs::RemoteFs& fs, const std::string& src, const std::string& dest) {
  // A path that cannot be quoted or a session without a shell leaves the question open, and an
  // open question counts as the same file.
  auto a = single_quoted(src);
  auto b = single_quoted(dest);
  auto shell = fs.shell();
  if (!a || !b || shell == nullptr) return true;
  try {
    // The -ef test follows links and compares device and inode. It is false when the destination
    // does not exist yet, so a new file gives "different".
    auto result = shell->run(fmt::format("if [ {} -ef {} ]; then echo same; else echo different; fi", *a, *b),
                             kSameFileCheckLimit);
    // The word is searched for rather than compared, so other output around it does no harm, but
    // the command must also have succeeded.
    return !(result.succeeded() && result.output.find("different") != std::string::npos);
  } catch (const fs::ShellError&) {
    return true;
  }
}

// Blocks read from the source on one thread and written to the destination on another.
class BlockQueue {
 public:
  // The reader's side: waits for room; false once the writer gave up.
  bool push(std::span<const std::uint8_t> block) {
    std::unique_lock lock(mutex_);
    // stopped_ belongs in the condition: a reader asleep on a full queue must wake when the writer
    // ends, or joining its thread would hang.
    room_.wait(lock, [&] { return stopped_ || queued_ < kQueuedBytes; });
    if (stopped_) return false;
    // The bytes are copied, so the caller may reuse its buffer as soon as push returns.
    blocks_.emplace_back(block.begin(), block.end());
    queued_ += block.size();
    ready_.notify_one();
    return true;
  }
  void finish(std::optional<fs::RemoteFailure> error) {
    std::lock_guard lock(mutex_);
    // Has to be called on every outcome of the reader, since pull would otherwise wait forever on
    // an empty queue. Blocks already queued stay and are handed out first.
    ended_ = true;
    error_ = std::move(error);
    ready_.notify_one();
  }
  // The writer's side: fills the buffer; 0 at the end; the reader's error when it failed.
  fs::RemoteResult<std::size_t> pull(std::span<std::uint8_t> buffer) {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return !blocks_.empty() || ended_; });
    // The queue is empty and the reader has ended here, so a read error shows only after all bytes
    // read before it were handed out.
    if (blocks_.empty()) {
      if (error_) return *error_;
      return std::size_t{0};
    }
    std::size_t filled = 0;
    // Takes what is there without waiting for a full buffer. With blocks of 100000 and 100000
    // bytes and a buffer of 131072, it takes the whole first block and 31072 bytes of the second;
    // front_used_ is then 31072 and the next call goes on from there.
    while (filled < buffer.size() && !blocks_.empty()) {
      auto& front = blocks_.front();
      const std::size_t n = std::min(buffer.size() - filled, front.size() - front_used_);
      std::copy_n(front.begin() + static_cast<std::ptrdiff_t>(front_used_), n, buffer.begin() + static_cast<std::ptrdiff_t>(filled));
      filled += n;
      front_used_ += n;
      if (front_used_ == front.size()) {
        // A block is taken off the count only when it is used up, so a partly read front block
        // still counts in full against the limit.
        queued_ -= front.size();
        blocks_.pop_front();
        front_used_ = 0;
      }
    }
    room_.notify_one();
    return filled;
  }
  void stop() {
    std::lock_guard lock(mutex_);
    // Only push looks at this flag. Stopping after the reader has finished changes nothing, so the
    // writer can call it on every outcome.
    stopped_ = true;
    room_.notify_all();
  }

 private:
  // Guards all the fields below; both threads touch them only while holding it.
  std::mutex mutex_;
  // The writer waits on ready_ for a block or the end, the reader on room_ for space or the stop.
  std::condition_variable ready_, room_;
  std::deque<std::vector<std::uint8_t>> blocks_;
  std::size_t front_used_ = 0;
  std::size_t queued_ = 0;
  bool ended_ = false;
  bool stopped_ = false;
  std::optional<fs::RemoteFailure> error_;
};

// Either pointer may be null while transfer_remote_to_remote makes its first checks; both are set
// by the time a streamed or staged copy starts.
struct Ends {
  std::shared_ptr<fs::RemoteFs> src;
  std::shared_ptr<fs::RemoteFs> dest;
  bool same_session = false;
};

// The order of the steps protects the data: the same-file check and the opening of the source come
// before the destination is opened, because opening it for replacement empties it.
TransferError streaming_copy(app::AppHandle& app, const Ends& ends, const RemoteToRemoteRequest& request,
                             const std::string& src, const std::string& dest, const std::string& conflict,
                             ProgressReporter& report, std::uint64_t total) {
  std::shared_ptr<fs::RemoteFs> in, out;
  try {
    in = ends.src->pinned();
    // Each end is pinned once and that object serves the file operations below. A missing channel
    // on either end stops the copy before any file is opened.
    out = ends.dest->pinned();
  } catch (const fs::ChannelUnavailable& e) {
    return std::string(e.what());
  }
  // Two paths on one server may still name one file through links: streaming would then
  // truncate its own source.
  if ((ends.same_session || same_server(*ends.src, *ends.dest)) && maybe_same_file_on_server(*ends.src, src, dest)) {
    return same_file_text(src);
  }
  auto opened = fs::open_for_reading(*in, src);
  if (!opened) return fmt::format("Failed to open source remote file '{}': {}", src, opened.error().text);
  std::unique_ptr<fs::RemoteFile> source = std::move(opened).value();
  // Closes the source on every return below. It is declared after source, so it runs while the
  // file object still exists.
  struct Closer {
    fs::RemoteFile& f;
    ~Closer() { static_cast<void>(f.close()); }
  } close_source{*source};

  // "/a/b.txt" gives the folder "/a". "/b.txt" and "b.txt" have no folder to make, hence the test
  // for a slash past position 0.
  if (auto slash = dest.rfind('/'); slash != std::string::npos && slash > 0) {
    fs::ensure_remote_dirs(*out, dest.substr(0, slash));
  }
  std::uint64_t offset = 0;
  // Only sizes are compared, not contents. With a source of 1000 bytes, a destination of 400
  // resumes at 400, one of 1000 is already done and one of 1200 is refused. A missing or empty
  // destination leaves the offset at 0 and is written from the start.
  if (conflict == "resume") {
    if (auto there = out->stat(dest)) {
      const std::uint64_t size = there.value().size.value_or(0);
      std::optional<std::uint64_t> source_size;
      // The open source file's own size comes first; the size from the request serves only when
      // that is not to be had, and there 0 means unknown.
      if (auto attrs = source->fstat(); attrs && attrs.value().size) source_size = attrs.value().size;
      if (!source_size && total > 0) source_size = total;
      if (source_size && size > 0 && size == *source_size) {
        report.send(total, total, 0, true);
        return std::nullopt;
      }
      if (source_size && size > *source_size) {
        return fmt::format("Cannot resume '{}': the destination file ({} bytes) is larger than the source file '{}' ({} bytes)",
                           dest, size, src, *source_size);
      }
      offset = size;
    }
  }
  std::unique_ptr<fs::RemoteFile> target;
  if (offset > 0) {
    // Writing keeps the bytes before the offset, which Replacing would throw away.
    auto o = out->open_file(dest, fs::OpenFor::Writing);
    if (!o) return fmt::format("Failed to open destination remote file '{}' for resume: {}", dest, o.error().text);
    target = std::move(o).value();
  } else {
    auto o = out->open_file(dest, fs::OpenFor::Replacing);
    if (!o) return fmt::format("Failed to create destination remote file '{}': {}", dest, o.error().text);
    target = std::move(o).value();
  }

  const state::AppState& state = *app.state();
  auto cancelled = [&] { return state.is_transfer_cancelled(request.transfer_id); };
  std::uint64_t transferred = offset;
  report.begin_copy(offset, 0);

  BlockQueue queue;
  // The thread uses locals of this function by reference, so it must be joined before any return
  // below this point.
  std::thread reader([&] {
    fs::StreamOptions read_options;
    read_options.chunk_size = 131072;
    // 64 requests of 131072 bytes make 8 MiB outstanding at most, on each side of the queue.
    read_options.requests_in_flight = 64;
    auto got = source->read_into(
        offset,
        [&](std::span<const std::uint8_t> block) -> fs::RemoteStatus {
          // A refused push becomes a failure so that read_into ends early instead of reading on
          // for a writer that is gone.
          if (!queue.push(block)) return fs::RemoteFailure{fs::RemoteFailure::Kind::Cancelled, "stopped"};
          return {};
        },
        read_options);
    queue.finish(got ? std::nullopt : std::optional<fs::RemoteFailure>(got.error()));
  });
  fs::StreamOptions write_options;
  write_options.chunk_size = 131072;
  write_options.requests_in_flight = 64;
  // Only the writing side tests for cancellation; the reader learns of it through queue.stop().
  write_options.cancelled = cancelled;
  write_options.progress = [&](std::uint64_t solid) {
    // The count passed in starts at the resume offset: with an offset of 400 and 100 bytes
    // written, 500 is reported. An unknown total is shown as the bytes done so far.
    transferred = offset + solid;
    report.chunk_done(transferred, total > 0 ? total : transferred);
  };
  fs::StreamWritten written =
      target->write_from(offset, [&](std::span<std::uint8_t> buffer) { return queue.pull(buffer); }, write_options);
  // Stop comes before join, because a reader waiting for room in push would otherwise never wake.
  // The join comes before the returns, because destroying a joinable std::thread terminates the
  // program.
  queue.stop();
  reader.join();
  transferred = offset + written.contiguous;

  if (written.error) {
    if (written.error->cancelled()) {
      static_cast<void>(target->close());
      const std::string message(kTransferCancelled);
      report.failed(transferred, total, message);
      return message;
    }
    // The failure came out of pull, so it is the reader's error passed on and not one of the
    // destination.
    if (written.source_failed) {
      static_cast<void>(target->close());
      return fmt::format("Read error from source remote file: {}", written.error->text);
    }
    // Later writes may have landed beyond a failed one. Cutting the file to its unbroken prefix
    // matters because a resume takes the file's size as its offset: if 262144 bytes are unbroken
    // and a block at 393216 also landed, the file goes back to 262144.
    static_cast<void>(target->truncate(transferred));
    static_cast<void>(target->close());
    return fmt::format("Write error to destination remote file: {}", written.error->text);
  }
  // Accepted writes are not yet a finished copy: success is reported only after both the flush and
  // the close went through.
  if (auto flushed = target->flush(); !flushed) {
    static_cast<void>(target->close());
    return fmt::format("Failed to flush destination remote file '{}': {}", dest, flushed.error().text);
  }
  if (auto closed = target->close(); !closed) {
    return fmt::format("Failed to finalize destination remote file '{}': {}", dest, closed.error().text);
  }
  report.finished(transferred, report.speed(transferred));
  return std::nullopt;
}

// The local file a copy through FTP is staged in: "brinvale_r2r_{uuid}", made exclusively
// with mode 0600 in the private folder kStagingFolder of the temporary folder (a link or
// another user's folder there is refused), and removed when the object goes.
class StagingFile {
 public:
  StagingFile() = default;
  ~StagingFile() { remove(); }
  // Two objects holding one path would each unlink it, so copying is barred.
  StagingFile(const StagingFile&) = delete;
  StagingFile& operator=(const StagingFile&) = delete;

  TransferError create() {
    const std::filesystem::path folder = app::temp_dir() / kStagingFolder;
    if (auto refused = local::make_private_folder(folder)) {
      return fmt::format("Failed to create local staging folder: {}", *refused);
    }
    const std::string path = (folder / fmt::format("brinvale_r2r_{}", random_uuid_v4())).string();
    // O_EXCL makes an existing name an error, a link included. The descriptor is used only to make
    // the file; the upload opens it again by path.
    const local::LocalFd made(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!made.valid()) return fmt::format("Failed to create local file '{}': {}", path, local::errno_text(errno));
    // Set only once the file exists, so remove() never unlinks a name this object did not create.
    path_ = path;
    return std::nullopt;
  }
  const std::string& path() const { return path_; }
  // The staged size, or nothing when the file cannot be examined.
  std::optional<std::uint64_t> size() const {
    struct stat st {};
    if (::stat(path_.c_str(), &st) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(st.st_size);
  }
  // A failure to remove is not reported.
  void remove() {
    // Empty means nothing was made or it is already gone, so an explicit call followed by the
    // destructor is fine.
    if (path_.empty()) return;
    ::unlink(path_.c_str());
    path_.clear();
  }

 private:
  std::string path_;
};

// A copy where either end cannot read or write a file from an offset (FTP), both ends there: the whole file
// downloaded into the staging file, then uploaded from it, the staging file removed on every outcome. Events: the first one
// (sent by the caller) and the final one after the staging file is gone.
TransferError staged_copy(app::AppHandle& app, const Ends& ends, const RemoteToRemoteRequest& request,
                          const std::string& src, const std::string& dest, ProgressReporter& report,
                          std::uint64_t total) {
  const state::AppState& state = *app.state();
  StagingFile staging;
  if (auto failed = staging.create()) return failed;

  // Each leg on a transfer connection of its own, binary, cancelled by the copy's id.
  fs::TransferUse use;
  // The id is captured by copy and the application state by reference, so the state must outlive
  // the test.
  use.stop = [&state, id = request.transfer_id] { return state.is_transfer_cancelled(id); };
  use.transfer_mode = "binary";
  TransferError fetched;
  try {
    // What for_transfer returns is a temporary that lasts to the end of this statement, which
    // covers the whole download.
    fetched = download_remote_to_local_file(*ends.src->for_transfer(use), src, staging.path(), use.stop, total);
  } catch (const fs::ChannelUnavailable& e) {
    fetched = std::string(e.what());
  }
  if (fetched) return fetched;
  // Catches a cancel that came as the download was ending, before the upload touches the
  // destination.
  if (state.is_transfer_cancelled(request.transfer_id)) return std::string(kTransferCancelled);
  // Measured before the staging file is removed. It serves as both count and total of the last
  // event, so a request without a size still ends on real numbers, such as 5000 of 5000.
  const std::uint64_t staged = staging.size().value_or(total);

  TransferError sent;
  try {
    sent = upload_local_to_remote_file(*ends.dest->for_transfer(use), staging.path(), dest, use.stop);
  } catch (const fs::ChannelUnavailable& e) {
    sent = std::string(e.what());
  }
  staging.remove();
  if (sent) return sent;
  report.send(staged, staged, 0, true);
  return std::nullopt;
}
}  // namespace

std::string remote_transfer_path(const std::string& path) { return fs::slashed_and_trimmed(path); }

TransferError transfer_remote_to_remote(app::AppHandle& app, const RemoteToRemoteRequest& request) {
  app::logging::info(kTarget,
                "Command sftp_transfer_remote_to_remote: src_session='{}', dest_session='{}', transfer_id='{}', src='{}' -> "
                "dest='{}', conflict={}",
                request.src_session_id, request.dest_session_id, request.transfer_id, request.src_path,
                request.dest_path, debug_optional(request.conflict_action));
  const state::AppState& state = *app.state();
  // Any value other than "skip" and "resume" acts as an overwrite.
  const std::string conflict = request.conflict_action.value_or("overwrite");
  const std::string src = remote_transfer_path(request.src_path);
  const std::string dest = remote_transfer_path(request.dest_path);
  const std::uint64_t total = request.file_size.value_or(0);
  const bool same_session = request.src_session_id == request.dest_session_id;

  Ends ends{fs::find_remote_fs(state, request.src_session_id), fs::find_remote_fs(state, request.dest_session_id),
            same_session};
  // A copy onto itself would truncate its own source: refused before anything is opened.
  if (ends.src && ends.dest && fs::lexical_path(src) == fs::lexical_path(dest) &&
      (same_session || same_server(*ends.src, *ends.dest))) {
    return same_file_text(src);
  }

  ProgressReporter report(app, request.transfer_id, dest_file_name(dest), "upload");
  report.send(0, total, 0, false);

  // "Skip" succeeds when the destination exists and goes on only when it is reported as not found;
  // any other error ends the transfer.
  if (conflict == "skip" && ends.dest) {
    try {
      auto there = ends.dest->stat(dest);
      if (there) {
        report.send(total, total, 0, true);
        return std::nullopt;
      }
      if (!there.error().not_found()) {
        return unknown_destination_text(dest, there.error().text);
      }
    } catch (const fs::ChannelUnavailable& e) {
      // Without a channel the destination is unknown, and the server-side copy would still
      // write over it.
      return unknown_destination_text(dest, e.what());
    }
  }

  if (ends.dest) {
    try {
      fs::refuse_ambiguous_remote_name(*ends.dest->pinned(), dest, request.dest_path);
    } catch (const fs::ChannelUnavailable&) {
      // Without a channel the copy below fails on its own.
    } catch (const OperationError& e) {
      return std::string(e.what());
    }
  }

  auto shell = ends.src ? ends.src->shell() : nullptr;
  // A shell copy rewrites the whole file, so "resume" goes past it, and one shell can reach both
  // paths only within the same session.
  if (same_session && conflict != "resume" && shell != nullptr) {
    auto q_src = single_quoted(src);
    auto q_dest = single_quoted(dest);
    const auto slash = dest.rfind('/');
    const std::string parent = slash == std::string::npos ? "" : dest.substr(0, slash);
    auto q_parent = single_quoted(parent);
    if (q_src && q_dest && q_parent) {
      // The first cp keeps links, modes and times; the plain one runs if that fails. The "--"
      // keeps a path that begins with a dash from being read as an option.
      const std::string copy = fmt::format("cp -RPp -- {} {} || cp -r -- {} {}", *q_src, *q_dest, *q_src, *q_dest);
      // The parentheses are needed: && and || bind equally in the shell, so without them a failed
      // mkdir would still start the second cp. "/b.txt" has an empty parent and needs no mkdir.
      const std::string command = parent.empty() ? copy : fmt::format("mkdir -p -- {} && ({})", *q_parent, copy);
      try {
        fs::ShellResult result = shell->run(command, kServerCopyLimit);
        if (result.succeeded()) {
          report.send(total, total, 0, true);
          return std::nullopt;
        }
        // No fallback here: the command may still be running on the server and writing the same
        // destination.
        if (result.timed_out()) return fmt::format("Server-side copy of '{}' timed out", src);
        const std::string output(trim_white_space(result.output));
        app::logging::warn(kTarget, "Server-side copy failed ({}): {}. Falling back to streaming copy.",
                      result.outcome_text, output);
      } catch (const fs::ShellError& e) {
        app::logging::warn(kTarget, "Server-side copy unavailable ({}). Falling back to streaming copy.", e.what());
      }
    }
  }

  // The steps above tolerate a missing session, so it is reported only here, after the first
  // progress event.
  if (!ends.src) return fmt::format("Source session '{}' not found", request.src_session_id);
  if (!ends.dest) return fmt::format("Destination session '{}' not found", request.dest_session_id);
  // A streamed copy reads and writes at offsets (it resumes): an end that cannot is staged.
  if (!ends.src->features().resume || !ends.dest->features().resume) {
    // The conflict action is not passed on, so a staged "resume" copies the whole file again.
    return staged_copy(app, ends, request, src, dest, report, total);
  }
  return streaming_copy(app, ends, request, src, dest, conflict, report, total);
}

}  // namespace brinvale::transfer
