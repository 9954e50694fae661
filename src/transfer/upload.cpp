/*
 * Uploads a local file to a remote path in two forms. upload_file serves a tracked transfer with
 * progress, conflict actions, resume and file times, while the two functions at the end only
 * replace the remote file and return an error text. Both forms open a fresh destination through
 * create_remote_with_parents and feed write_from from a local descriptor through source_of. That
 * source reads from the descriptor's current position, so the position and the remote start offset
 * have to agree before the copy begins.
 */
#include "transfer/upload.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "app/app_handle.h"
#include "app/logging/log.h"
#include "local/error.h"
#include "local/fd.h"
#include "local/path.h"
#include "fs/make_dirs.h"
#include "fs/remote_path.h"
#include "transfer/progress.h"
#include "transfer/tuning.h"
#include "transfer/worded.h"
#include "fs/ambiguous_name.h"
#include "state/app_state.h"

namespace brinvale::transfer {
namespace {

constexpr const char* kTarget = "sftp";

// Hands the same text back, so a failing path can log and return in one statement.
std::string logged(std::string message) {
  app::logging::error(kTarget, "[upload_file] {}", message);
  return message;
}

std::uint32_t upload_buffer(std::uint64_t total) {
  if (total == 0) return 65536;
  // Small files get a buffer of about their own size: 1000 bytes give 4096, 20000 give 20000, and
  // 1000000 give 65536. An unknown or zero size takes the largest.
  return static_cast<std::uint32_t>(std::clamp<std::uint64_t>(total, 4096, 65536));
}

fs::ByteSource source_of(const local::LocalFd& fd, std::optional<std::string>& read_error) {
  // Both arguments are captured by reference, so the descriptor and read_error must outlive the
  // source returned here.
  return [&fd, &read_error](std::span<std::uint8_t> buffer) -> fs::RemoteResult<std::size_t> {
    std::size_t got = 0;
    if (auto failed = fd.read_some(buffer, got)) {
      // Kept beside the returned failure so that the caller can tell a local read error from a
      // remote write error.
      read_error = failed;
      return fs::RemoteFailure{fs::RemoteFailure::Kind::Local, *failed};
    }
    return got;
  };
}

// The local file's modification and access times, when it has them (not before 1970).
std::optional<std::pair<std::uint32_t, std::uint32_t>> local_times(const std::string& native) {
  struct stat st {};
  // The times are passed on as unsigned 32-bit seconds, where a negative one would wrap round to a
  // date far ahead. A negative access time is replaced by the modification time instead.
  if (::stat(native.c_str(), &st) != 0 || st.st_mtim.tv_sec < 0) return std::nullopt;
  const auto modified = static_cast<std::uint32_t>(st.st_mtim.tv_sec);
  return std::pair{modified, st.st_atim.tv_sec >= 0 ? static_cast<std::uint32_t>(st.st_atim.tv_sec) : modified};
}

}  // namespace

// Folders are made only after a first open has failed, so an upload into an existing folder costs
// no extra requests. initial_error stays empty unless that first try failed and a second one was
// made.
fs::RemoteResult<std::unique_ptr<fs::RemoteFile>> create_remote_with_parents(fs::RemoteFs& fs, const std::string& remote_path,
                                                                     std::string& initial_error, int source) {
  auto first = fs.open_file_for_upload(remote_path, fs::OpenFor::Replacing, source);
  // Success, a protocol whose open makes the folders itself, and a cancel all end here; a second
  // try would add nothing.
  if (first || fs.features().open_makes_parents || first.error().cancelled()) return first;
  initial_error = first.error().text;
  if (auto parent = fs::remote_parent_to_create(remote_path)) fs::ensure_remote_dirs(fs, *parent);
  // The second open decides the outcome, whatever came of the folder step.
  return fs.open_file_for_upload(remote_path, fs::OpenFor::Replacing, source);
}

// Returns nothing on success, on a skipped file and on a resume that finds the file complete. The
// checks that can refuse the upload come before the remote file is opened, since opening it for
// replacement discards its content.
TransferError upload_file(app::AppHandle& app, fs::RemoteFs& fs, const std::string& transfer_id,
                          const std::string& local_path, const std::string& remote_path,
                          const std::optional<std::string>& conflict_action, std::optional<std::uint64_t> file_size) {
  app::logging::info(kTarget, "[upload_file] Started: local='{}' -> remote='{}' (transfer_id='{}', conflict='{}', size='{}')",
                local_path, remote_path, transfer_id, debug_optional(conflict_action), debug_optional(file_size));
  const state::AppState& state = *app.state();
  auto cancelled = [&] { return state.is_transfer_cancelled(transfer_id); };
  if (cancelled()) return std::string(kTransferCancelled);

  std::string native;
  try {
    native = local::normalize_to_native_path(local_path).text;
  } catch (const local::LocalError& e) {
    return logged(e.what());
  }
  ProgressReporter report(app, transfer_id, display_file_name(native), "upload");
  const fs::RemoteFeatures& features = fs.features();
  const fs::UploadTexts& texts = features.upload_texts;

  // Looks the file up afresh on each call, so the resume check below sees its size at that moment
  // and not the announced one.
  auto local_size = [&]() -> std::optional<std::uint64_t> {
    struct stat st {};
    if (::stat(native.c_str(), &st) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(st.st_size);
  };
  std::uint64_t total = 0;
  // An announced size of 0 counts as not given, and the file itself is asked.
  if (file_size && *file_size > 0) {
    total = *file_size;
  } else if (auto size = local_size()) {
    total = *size;
  } else {
    return logged(worded(texts.local_size, local::errno_text(errno), local_path));
  }

  // Without resume on the protocol, "resume" uploads the whole file again.
  std::string action = conflict_action.value_or("overwrite");
  if (action == "resume" && !features.resume) action = "overwrite";
  if (action == "skip") {
    auto there = fs.stat(remote_path);
    if (there) {
      app::logging::info(kTarget, "[upload_file] Skipping existing remote file: '{}'", remote_path);
      report.send(total, total, 0, true, std::string(kSkippedFileExists));
      return std::nullopt;
    }
    if (there.error().cancelled()) return std::string(kTransferCancelled);
    // Only "no such file" lets the copy go on: a path that cannot be examined is not absent.
    if (!there.error().not_found()) {
      return logged(fmt::format("Could not check whether '{}' exists: {}", remote_path, there.error().text));
    }
  }
  // Asked again because the lookup above may have taken a while, and nothing has been written yet.
  if (cancelled()) return std::string(kTransferCancelled);
  try {
    fs::refuse_ambiguous_remote_name(fs, remote_path, remote_path);
  } catch (const OperationError& e) {
    return logged(e.what());
  }

  std::uint64_t offset = 0;  // 0: no resume
  if (action == "resume") {
    // A failed lookup, a missing size or an empty remote file leaves the offset at 0, which means
    // an ordinary upload from the start.
    if (auto there = fs.stat(remote_path); there && there.value().size && *there.value().size > 0) {
      offset = *there.value().size;
      // The local file's own length decides; the announced size when it cannot be read.
      const std::uint64_t source = local_size().value_or(total);
      // With a local file of 1000 bytes, a remote one of 1000 is done, one of 1200 is refused and
      // one of 400 goes on at byte 400. Contents are not compared.
      if (offset == source) {
        report.send(total, total, 0, true);
        return std::nullopt;
      }
      if (offset > source) {
        return logged(fmt::format(
            "Cannot resume '{}': the remote file ({} bytes) is larger than the local file '{}' ({} bytes)", remote_path,
            offset, local_path, source));
      }
    }
  }

  local::OpenedLocal source = local::open_local_file(native, local::LocalOpen::Read);
  if (!source.ok()) {
    return logged(worded(texts.open_local, source.reason(local::errno_text), local_path));
  }
  local::LocalFd local = std::move(source.fd);

  std::unique_ptr<fs::RemoteFile> remote;
  // Remembers that the remote file was there, because offset may fall back to 0 below and would no
  // longer tell.
  const bool resume_road = offset > 0;
  // If the local file cannot be moved to the offset, the resume turns into a full upload.
  if (offset > 0 && ::lseek(local.get(), static_cast<off_t>(offset), SEEK_SET) < 0) offset = 0;
  if (offset > 0) {
    // Written at explicit offsets (not in append mode), so that requests in flight land
    // where they belong whatever order the server takes them in.
    if (auto opened = fs.open_file_for_upload(remote_path, fs::OpenFor::Writing, local.get())) {
      remote = std::move(opened).value();
    } else {
      offset = 0;
      // The descriptor already stands at the resume offset. Without the rewind, the full upload
      // that follows would leave out the first bytes of the file.
      static_cast<void>(::lseek(local.get(), 0, SEEK_SET));
    }
  }
  if (!remote && resume_road) {
    // The remote file was there when the offset was taken: no folder step.
    auto opened = fs.open_file_for_upload(remote_path, fs::OpenFor::Replacing, local.get());
    if (!opened) {
      if (opened.error().cancelled()) return std::string(kTransferCancelled);
      return logged(fmt::format("Failed to create remote file '{}': {}", remote_path, opened.error().text));
    }
    remote = std::move(opened).value();
  } else if (!remote) {
    std::string initial;
    auto opened = create_remote_with_parents(fs, remote_path, initial, local.get());
    if (!opened) {
      if (opened.error().cancelled()) return std::string(kTransferCancelled);
      return logged(worded(texts.create, opened.error().text, remote_path, initial));
    }
    remote = std::move(opened).value();
  }
  // Fixed from here on: write_from counts from this position, so every total below adds it back.
  const std::uint64_t start = offset;
  std::uint64_t count = start;
  report.begin_copy(start, total);

  std::optional<std::string> read_error;
  // The local file's times, read again once the copy has read it to its end; they go with
  // the close, which goes right behind the last write.
  std::optional<std::pair<std::uint32_t, std::uint32_t>> times;
  fs::StreamOptions options;
  options.chunk_size = upload_buffer(total);
  // Chunks here lie between 4096 and 65536 bytes, so the division gives 128 or more and the limit
  // of 64 requests applies each time.
  options.requests_in_flight = requests_in_flight_for(options.chunk_size);
  options.cancelled = cancelled;
  options.progress = [&](std::uint64_t solid) {
    count = start + solid;
    report.chunk_done(count, total);
  };
  // Lets write_from close the file itself; its result is then in written.closed, which decides
  // below whether a close is still due.
  options.close_when_written = true;
  options.times_at_close = [&] {
    times = local_times(native);
    return times;
  };
  fs::StreamWritten written = remote->write_from(start, source_of(local, read_error), options);
  count = start + written.contiguous;
  // The times went on with the close, after the writes, whatever their outcome: a leftover
  // that is not the whole file gets the time of now instead.
  auto untime_leftover = [&] {
    // Nothing to undo when the local times were not sent with the close.
    if (!written.times_set) return;
    const auto now = static_cast<std::uint32_t>(::time(nullptr));
    static_cast<void>(fs.set_times(remote_path, now, now));
  };
  if (written.error) {
    std::string message;
    // Cancellation is tested first, so a stopped transfer gets the cancelled message and is not
    // logged as an error. read_error then tells a local read failure from a remote write failure.
    if (written.error->cancelled()) {
      app::logging::info(texts.log_target, "{}", worded(texts.cancelled_log, transfer_id, {}));
      message = std::string(kTransferCancelled);
    } else if (read_error) {
      message = logged(worded(texts.read, *read_error, remote_path));
    } else {
      message = logged(worded(texts.write, written.error->text, remote_path));
      // A refused WRITE may leave later ones written: cut the file back to its clean prefix
      // (by path when it is closed already) so that a resume continues from bytes that are
      // really there.
      static_cast<void>(remote->truncate(count));
      untime_leftover();
    }
    static_cast<void>(remote->close());
    report.failed(count, total, message);
    return message;
  }
  // Uses the result of the close that write_from made, if there was one, since a file should be
  // closed only once on the way to success.
  fs::RemoteStatus closed = written.closed ? *written.closed : remote->close();
  if (!closed) {
    std::string message =
        logged(worded(texts.finalize, closed.error().text, remote_path));
    // A failed close leaves it open whether the whole file arrived, so it must not carry the local
    // file's times.
    untime_leftover();
    report.failed(count, total, message);
    return message;
  }
  // When the close was made here and not by write_from, the times are read now, after the copy,
  // and set by path in the next step.
  if (!written.closed && features.modified_times) times = local_times(native);
  // A failure to set the times is ignored: the content has arrived and the upload still counts as
  // done.
  if (times && !written.times_set) static_cast<void>(fs.set_times(remote_path, times->first, times->second));
  app::logging::info(kTarget, "[upload_file] Finished successfully: '{}' ({} bytes)", remote_path, count);
  report.finished(count);
  return std::nullopt;
}

TransferError upload_local_to_remote_file(fs::RemoteFs& fs, const std::string& local_path, const std::string& remote_path,
                                          const fs::StopTest& stop) {
  local::OpenedLocal source = local::open_local_file(local_path, local::LocalOpen::Read);
  if (!source.ok()) return fmt::format("Failed to open local file '{}': {}", local_path, source.reason(local::errno_text));
  // The local file stays open in source until the upload returns; the callee only borrows the
  // descriptor.
  return upload_open_file_to_remote_file(fs, source.fd, remote_path, stop);
}

// The caller keeps the descriptor and should pass it at the start of the file: reading goes on
// from its current position, while writing begins at remote offset 0.
TransferError upload_open_file_to_remote_file(fs::RemoteFs& fs, const local::LocalFd& local, const std::string& remote_path,
                                              const fs::StopTest& stop) {
  const fs::UploadTexts& texts = fs.features().upload_texts;
  std::string initial;
  auto opened = create_remote_with_parents(fs, remote_path, initial, local.get());
  if (!opened) {
    if (opened.error().cancelled()) return std::string(kTransferCancelled);
    return worded(texts.create, opened.error().text, remote_path, initial);
  }
  std::unique_ptr<fs::RemoteFile> remote = std::move(opened).value();
  std::optional<std::string> read_error;
  fs::StreamOptions options;
  // Follows the file's own default chunk: 262144 bytes give 32 requests, 32768 give 256 cut to 64,
  // and 1048576 give 8 raised to 16.
  options.requests_in_flight = requests_in_flight_for(remote->default_write_chunk());
  options.cancelled = stop;
  fs::StreamWritten written = remote->write_from(0, source_of(local, read_error), options);
  if (written.error) {
    // Closed on failure as well, with the close result dropped so that the first error is the one
    // returned.
    static_cast<void>(remote->close());
    if (written.error->cancelled()) return std::string(kTransferCancelled);
    return worded(texts.plain_stream, read_error ? *read_error : written.error->text, remote_path);
  }
  // A close that fails fails the upload, even though every write was accepted.
  if (auto closed = remote->close(); !closed) {
    return fmt::format("Failed to close remote file '{}': {}", remote_path, closed.error().text);
  }
  return std::nullopt;
}

}  // namespace brinvale::transfer
