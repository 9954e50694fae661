#include "transfer/download.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <system_error>

#include <fmt/format.h>

#include "app/app_handle.h"
#include "app/logging/log.h"
#include "fs/remote_fs.h"
#include "local/error.h"
#include "local/path.h"
#include "transfer/download_target.h"
#include "transfer/progress.h"
#include "transfer/tuning.h"
#include "transfer/worded.h"
#include "local/ambiguous_name.h"
#include "state/app_state.h"

namespace brinvale::transfer {
namespace {

constexpr const char* kTarget = "sftp";

TransferError fail_logged(std::string message) {
  app::logging::error(kTarget, "[download_file] {}", message);
  return message;
}

// The copy buffer, from the size the file is expected to have (nothing: not known).
std::uint32_t download_buffer(std::optional<std::uint64_t> size) {
  if (!size) return 262144;
  return static_cast<std::uint32_t>(std::clamp<std::uint64_t>(*size, 4096, 262144));
}

// Requests in flight for reading a file of that size from `offset`: no more than it takes
// to read the rest (none of them reading across the size) and the one at the size that sees
// the end.
std::uint32_t reads_for(std::optional<std::uint64_t> size, std::uint64_t offset, std::uint32_t chunk) {
  const std::uint32_t most = requests_in_flight_for(chunk);
  if (!size) return most;
  const std::uint64_t rest = *size > offset ? *size - offset : 0;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(most, (rest + chunk - 1) / chunk + 1));
}

// Opens the local file of a download from the start (DownloadTarget::open: by `old_file`, a
// new file beside a file that stands there, else the target created or emptied with its
// missing folders); `shown` is the path text of the messages. The open target, or the error
// text (`failed_text`: {0} the system's text, {1} `shown`).
struct CreatedLocal {
  DownloadTarget target;
  std::optional<std::string> error;
};
CreatedLocal create_local_with_parents(const std::string& native_path, const std::string& shown,
                                       DownloadTarget::OldFile old_file, std::string_view failed_text) {
  DownloadTarget opened =
      DownloadTarget::open(native_path, old_file, [](const std::filesystem::path& parent, const std::error_code& ec) {
        app::logging::warn(kTarget, "[download_file] Warning creating parent dir {}: {}", debug_quoted(parent.string()),
                      ec.message());
      });
  if (!opened.ok()) {
    return {DownloadTarget(), fail_logged(worded(failed_text, opened.error(), shown))};
  }
  return {std::move(opened), std::nullopt};
}

}  // namespace

TransferError download_file(app::AppHandle& app, fs::RemoteFs& fs, const std::string& remote_path,
                            const std::string& local_path, const std::string& transfer_id,
                            const std::optional<std::string>& conflict_action, std::optional<std::uint64_t> file_size) {
  app::logging::info(kTarget, "[download_file] Started: remote='{}' -> local='{}' (transfer_id='{}', conflict='{}', size='{}')",
                remote_path, local_path, transfer_id, debug_optional(conflict_action), debug_optional(file_size));
  const state::AppState& state = *app.state();
  auto cancelled = [&] { return state.is_transfer_cancelled(transfer_id); };
  if (cancelled()) return std::string(kTransferCancelled);

  ProgressReporter report(app, transfer_id, display_file_name(remote_path), "download");
  const fs::RemoteFeatures& features = fs.features();
  const fs::DownloadTexts& texts = features.download_texts;
  // Without resume on the protocol, "resume" downloads the whole file again.
  std::string action = conflict_action.value_or("overwrite");
  if (action == "resume" && !features.resume) action = "overwrite";
  // Looked at before the file is opened: a pipe there would hold the channel. A protocol
  // whose look tells neither such an item nor a time has nothing to learn from it when the
  // caller knows the size.
  const bool look = !file_size || features.special_items || features.modified_times;
  fs::RemoteFs::LookedAndOpened looked{fs::RemoteFailure{fs::RemoteFailure::Kind::Other, "not asked"},
                                   fs::RemoteFailure{fs::RemoteFailure::Kind::Other, "not opened"}};
  bool opened_early = false;
  if (look && action != "skip") {
    // The look and the opening together (a skip opens nothing). A fresh download of a file
    // whose size the caller knows also sends the first reads with them, planned for that size.
    fs::StreamOptions first_reads;
    if (file_size && *file_size > 0 && action != "resume") {
      first_reads.chunk_size = download_buffer(file_size);
      first_reads.requests_in_flight = reads_for(file_size, 0, first_reads.chunk_size);
      first_reads.expected_size = file_size;
    }
    looked = fs.look_and_open_for_reading(remote_path, first_reads);
    opened_early = true;
  } else if (look) {
    looked.look = fs.stat(remote_path);
  }
  const auto& found = looked.look;
  std::uint64_t expected = 0;
  if (file_size) {
    expected = *file_size;
  } else if (found && found.value().size) {
    expected = *found.value().size;
  }

  std::string native;
  try {
    native = local::normalize_to_native_path(local_path).text;
  } catch (const local::LocalError& e) {
    return fail_logged(e.what());
  }

  if (action == "skip") {
    struct stat st {};
    if (::stat(native.c_str(), &st) == 0) {
      app::logging::info(kTarget, "[download_file] Skipping existing local file: '{}'", local_path);
      report.send(expected, expected, 0, true, std::string(kSkippedFileExists));
      return std::nullopt;
    }
    // Only "nothing there" lets the copy go on: a path that cannot be examined is not absent.
    if (errno != ENOENT && errno != ENOTDIR) {
      return fail_logged(fmt::format("Could not check whether '{}' exists: {}", local_path, local::errno_text(errno)));
    }
  }
  if (cancelled()) return std::string(kTransferCancelled);
  try {
    local::refuse_ambiguous_local_name(native, local_path);
  } catch (const OperationError& e) {
    return fail_logged(e.what());
  }

  if (!opened_early) {
    if (fs::RemoteStatus readable = found ? fs::refuse_special_file(found.value()) : fs::RemoteStatus(); !readable) {
      return fail_logged(worded(texts.open, readable.error().text, remote_path));
    }
    looked.file = fs.open_file(remote_path, fs::OpenFor::Reading);
  }
  auto opened = std::move(looked.file);
  if (!opened) {
    if (opened.error().cancelled()) return std::string(kTransferCancelled);
    return fail_logged(worded(texts.open, opened.error().text, remote_path));
  }
  // Closed on every road out, without waiting for the server's answer.
  std::unique_ptr<fs::RemoteFile> remote = std::move(opened).value();

  std::uint64_t offset = 0;
  if (action == "resume") {
    struct stat st {};
    if (::stat(native.c_str(), &st) == 0 && st.st_size > 0) offset = static_cast<std::uint64_t>(st.st_size);
  }
  DownloadTarget local;
  if (offset > 0) {
    // The remote file's own size decides; the caller's size only when the server gives none.
    std::optional<std::uint64_t> source_size;
    if (auto attrs = remote->fstat(); attrs && attrs.value().size) source_size = attrs.value().size;
    if (!source_size && expected > 0) source_size = expected;
    if (source_size && offset == *source_size) {
      report.send(expected, expected, 0, true);
      return std::nullopt;
    }
    if (source_size && offset > *source_size) {
      return fail_logged(fmt::format(
          "Cannot resume '{}': the local file ({} bytes) is larger than the remote file '{}' ({} bytes)", local_path,
          offset, remote_path, *source_size));
    }
    local::OpenedLocal appended = local::open_local_file(native, local::LocalOpen::Append);
    if (!appended.ok()) {
      return fail_logged(
          fmt::format("Failed to open local file for resume '{}': {}", local_path, appended.reason(local::errno_text)));
    }
    local = DownloadTarget::in_place(std::move(appended.fd), native);
  } else {
    // A resume keeps its partial file for the next attempt; a download over a file keeps that
    // file until the new one is whole.
    CreatedLocal created = create_local_with_parents(
        native, local_path,
        action == "resume" ? DownloadTarget::OldFile::WriteOver : DownloadTarget::OldFile::KeepUntilWhole,
        texts.create);
    if (created.error) return created.error;
    local = std::move(created.target);
  }

  std::uint64_t count = offset;
  report.begin_copy(offset, expected);
  std::optional<std::string> write_error;
  fs::StreamOptions options;
  // The reads are planned for the size the look gave (the file as it is now), else for the
  // caller's when it gave one above 0; the events keep the expected size as above.
  std::optional<std::uint64_t> planned;
  if (found && found.value().size) {
    planned = found.value().size;
  } else if (expected > 0) {
    planned = expected;
  }
  options.chunk_size = std::min(download_buffer(planned), remote->largest_read_chunk());
  options.requests_in_flight = reads_for(planned, offset, options.chunk_size);
  options.expected_size = planned;
  options.cancelled = cancelled;
  auto copied = remote->read_into(
      offset,
      [&](std::span<const std::uint8_t> block) -> fs::RemoteStatus {
        if (cancelled()) return fs::RemoteFailure{fs::RemoteFailure::Kind::Cancelled, "cancelled"};
        if (auto failed = local.file().write_all(block)) {
          write_error = failed;
          return fs::RemoteFailure{fs::RemoteFailure::Kind::Local, *failed};
        }
        count += block.size();
        report.chunk_done(count, expected);
        return {};
      },
      options);

  if (!copied) {
    std::string message;
    if (copied.error().cancelled()) {
      message = std::string(kTransferCancelled);
      app::logging::info(texts.log_target, "{}", worded(texts.cancelled_log, transfer_id, {}));
    } else if (write_error) {
      message = fail_logged(worded(texts.write, *write_error, local_path)).value();
    } else {
      message = fail_logged(worded(texts.read, copied.error().text, remote_path)).value();
    }
    // A cancelled fresh download leaves nothing behind, a cancelled resumed one keeps the prefix
    // it had and added; after a failure a partial file is kept for a later resume (none without
    // resume on the protocol). A new file beside an old one is removed and the old one stays.
    local.abandon(copied.error().cancelled() ? offset == 0 : !features.resume);
    report.failed(count, expected, message);
    return message;
  }

  // The remote file's time, from the look before the copy when the file still has the size
  // seen then (no round trip more); else asked again.
  std::optional<std::uint64_t> modified;
  if (found && found.value().modified && found.value().size == count) {
    modified = found.value().modified;
  } else if (features.modified_times) {
    if (auto attrs = fs.stat(remote_path); attrs) modified = attrs.value().modified;
  }
  // Every byte went to the file with its own write: nothing is left to flush. Like cp, the
  // file is not forced onto the disk; an error the system reports only at close (a full
  // quota, a network file system) still fails the download.
  if (auto failed = local.finish(modified)) {
    local.abandon(!features.resume);
    std::string message = fail_logged(worded(texts.close, *failed, local_path)).value();
    report.failed(count, expected, message);
    return message;
  }
  app::logging::info(kTarget, "[download_file] Finished successfully: '{}' ({} bytes)", remote_path, count);
  report.finished(count);
  return std::nullopt;
}

TransferError download_remote_to_local_file(fs::RemoteFs& fs, const std::string& remote_path,
                                            const std::string& local_path, const fs::StopTest& stop,
                                            std::optional<std::uint64_t> expected) {
  const fs::DownloadTexts& texts = fs.features().download_texts;
  auto opened = fs::open_for_reading(fs, remote_path);
  if (!opened) {
    if (opened.error().cancelled()) return std::string(kTransferCancelled);
    return worded(texts.open, opened.error().text, remote_path);
  }
  std::unique_ptr<fs::RemoteFile> remote = std::move(opened).value();
  const std::filesystem::path parent = std::filesystem::path(local_path).parent_path();
  if (!parent.empty()) {
    std::error_code ignored;
    std::filesystem::create_directories(parent, ignored);
  }
  local::OpenedLocal created = local::open_local_file(local_path, local::LocalOpen::CreateOrTruncate);
  if (!created.ok()) return fmt::format("Failed to create local file '{}': {}", local_path, created.reason(local::errno_text));
  local::LocalFd local = std::move(created.fd);
  fs::StreamOptions options;
  options.requests_in_flight = requests_in_flight_for(remote->default_read_chunk());
  options.cancelled = stop;
  if (expected && *expected > 0) options.expected_size = expected;
  auto copied = remote->read_into(
      0,
      [&](std::span<const std::uint8_t> block) -> fs::RemoteStatus {
        if (stop && stop()) return fs::RemoteFailure{fs::RemoteFailure::Kind::Cancelled, "cancelled"};
        if (auto failed = local.write_all(block)) return fs::RemoteFailure{fs::RemoteFailure::Kind::Local, *failed};
        return {};
      },
      options);
  if (!copied) {
    if (copied.error().cancelled()) return std::string(kTransferCancelled);
    return worded(texts.stream, copied.error().text, remote_path);
  }
  if (auto failed = local.close()) return fmt::format("Failed to flush local file '{}': {}", local_path, *failed);
  return std::nullopt;
}

}  // namespace brinvale::transfer
