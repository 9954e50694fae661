/*
 * Uploads one local file over FTP on a connection lent by the session. ftp_upload() calls
 * ftp_upload_file(), which first refuses an ambiguous destination and then has
 * run_with_connection() borrow a link and run upload_on_ftp_stream() on it. The body sets the
 * transfer type, opens the data connection, copies in chunks and ends with flush, then finish.
 * Errors travel back as text, with a flag for use of the control connection that decides whether
 * ftp_upload() reconnects it.
 */
#include "transfer/ftp_transfer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "app/app_handle.h"
#include "app/logging/log.h"
#include "base/ambiguous_name.h"
#include "base/operation_error.h"
#include "fs/ftp_session.h"
#include "fs/ftp_transfer_link.h"
#include "local/error.h"
#include "local/fd.h"
#include "local/path.h"
#include "state/app_state.h"
#include "transfer/progress.h"

namespace brinvale::sftp {
namespace {

constexpr const char* kTarget = "ftp";
constexpr std::size_t kChunk = 65536;

// The first cancellation test, then the local path as the file system takes it; the text
// that ends the transfer when either stops it.
TransferError start_body(const state::AppState& state, const FtpTransferRequest& request, std::string& native) {
  // Tested before the local file is opened, so a transfer cancelled while it waited for a
  // connection sends no command from the body.
  if (state.is_transfer_cancelled(request.transfer_id)) return std::string(kTransferCancelled);
  try {
    native = normalize_to_native_path(request.local_path).text;
  } catch (const LocalError& e) {
    return std::string(e.what());
  }
  return std::nullopt;
}

}  // namespace

TransferError upload_on_ftp_stream(FtpTransferLink& stream, app::AppHandle& app, const FtpTransferRequest& request) {
  const state::AppState& state = *app.state();
  auto cancelled = [&] { return state.is_transfer_cancelled(request.transfer_id); };
  std::string native;
  if (auto stopped = start_body(state, request, native)) return stopped;
  const std::string file_name = display_file_name(native);
  OpenedLocal opened = open_local_file(native, LocalOpen::Read);
  if (!opened.ok()) return fmt::format("Failed to open local source file: {}", opened.reason(errno_text));
  const LocalFd local = std::move(opened.fd);
  std::uint64_t size = 0;
  // A failed fstat leaves the size at 0: the copy still runs to the end of the file, but its
  // reports carry a total of 0.
  if (struct stat st {}; ::fstat(local.get(), &st) == 0) size = static_cast<std::uint64_t>(st.st_size);
  ProgressReporter report(app, request.transfer_id, file_name, "upload", request.silent);

  if (request.conflict_action == "skip") {
    // The size a server answers can depend on the transfer type, so binary is set before asking;
    // the type for the copy itself is chosen and set further down.
    if (auto failed = stream.set_type(true)) return failed;
    try {
      // The value is not needed: a call that returns means the file exists, and one that throws
      // 550 falls through to the upload.
      stream.size(request.remote_path);
      // A skip is a success for the caller; the event alone tells of it, with the skip text in its
      // error field.
      report.send(size, size, 0, true, std::string(kSkippedFileExists));
      return std::nullopt;
    } catch (const FtpLinkError& e) {
      // Only the server's 550 says there is no such file; a server that would not say (another
      // refusal, a lost connection) cannot tell, and nothing is written over on a guess.
      if (e.code() != 550) {
        return fmt::format("Could not check whether '{}' exists: {}", request.remote_path, e.what());
      }
    }
  }
  if (cancelled()) return std::string(kTransferCancelled);

  bool binary = true;
  try {
    binary = ftp_upload_is_binary(request.ftp_mode, file_name, local.get());
  } catch (const std::runtime_error& e) {
    return std::string(e.what());
  }
  if (auto failed = stream.set_type(binary)) return failed;

  std::optional<FtpDataLink> data;
  try {
    data.emplace(stream.stor(request.remote_path));
  } catch (const FtpLinkError& first) {
    const std::string initial = first.what();
    // A refused argument would be refused again, and a lost connection cannot carry another
    // command. Other refusals may come from a missing folder, so the parents are made and the
    // store is tried once more; if that fails too, the text carries both errors.
    if (first.kind() == FtpLinkError::Kind::RefusedArgument) return initial;
    if (first.lost()) return fmt::format("FTP upload open error: {}", initial);
    try {
      stream.make_parents(request.remote_path);
      data.emplace(stream.stor(request.remote_path));
    } catch (const FtpLinkError& second) {
      return fmt::format("Failed to initiate FTP upload for '{}' (initial error: {}): {}", request.remote_path,
                         initial, second.what());
    }
  }
  // Lets a write in progress end with Stopped; the test at the top of the loop covers the time
  // between chunks.
  data->stop_when(cancelled);
  auto cancelled_now = [&](std::uint64_t done) {
    logging::info(kTarget, "[ftp_upload] Cancelled by user: transfer_id='{}'", request.transfer_id);
    report.failed(done, size, std::string(kTransferCancelled));
    return std::string(kTransferCancelled);
  };

  // With full reads, a file of 150000 bytes goes out as 65536, 65536 and 18928 bytes, and then a
  // read of 0 ends the loop.
  std::vector<std::uint8_t> buffer(kChunk, 0);
  report.begin_copy(0, size);
  std::uint64_t count = 0;
  for (;;) {
    if (cancelled()) return cancelled_now(count);
    std::size_t got = 0;
    if (auto failed = local.read_some(buffer, got)) return fmt::format("Failed to read from local file: {}", *failed);
    if (got == 0) break;
    try {
      data->write(std::span<const std::uint8_t>(buffer.data(), got));
    } catch (const FtpLinkError& e) {
      if (e.kind() == FtpLinkError::Kind::Stopped) return cancelled_now(count);
      return fmt::format("Failed to write to FTP stream: {}", e.what());
    }
    // Added after the write returns, so a chunk that was stopped or failed is not in the reported
    // count.
    count += got;
    report.chunk_done(count, size);
  }
  try {
    data->flush();
  } catch (const FtpLinkError& e) {
    return fmt::format("Failed to flush FTP upload stream: {}", e.what());
  }
  try {
    // Success is reported after this returns, because a server can still refuse the file once all
    // the data is sent.
    data->finish();
  } catch (const FtpLinkError& e) {
    return fmt::format("Failed to finalize FTP upload: {}", e.what());
  }
  // The count is what was read and sent; it differs from size when the file grew or shrank during
  // the copy.
  report.send(count, size, 0, true);
  return std::nullopt;
}

namespace {

using Body = TransferError (*)(FtpTransferLink&, app::AppHandle&, const FtpTransferRequest&);

// Runs the body on a connection the session lends; a cancelled waiter answers the
// cancellation without having used one.
FtpTransferOutcome run_with_connection(app::AppHandle& app, ftp::ActiveFtpSession& session,
                                       FtpTransferRequest request, Body body) {
  // Every connection of the session reads the path the same way, whatever folder another
  // caller left the control connection in.
  request.remote_path = session.absolute_path(request.remote_path);
  const state::AppState& state = *app.state();
  const std::string id = request.transfer_id;
  FtpLinkOutcome outcome = run_on_ftp_link(
      session, [&] { return state.is_transfer_cancelled(id); },
      [&](FtpTransferLink& link) { return body(link, app, request); });
  // The body never ran here, so the flag is false and no reconnect follows.
  if (outcome.cancelled_waiting) return {std::string(kTransferCancelled), false};
  return {std::move(outcome.error), outcome.used_control};
}

}  // namespace

// The text that refuses an upload onto a path two items of its folder are shown as; nothing
// when the folder cannot be listed (the upload then goes on as it would).
TransferError refused_ambiguous_destination(ftp::ActiveFtpSession& session, const std::string& given) {
  const auto parts = folder_and_lossy_name(session.absolute_path(given));
  if (!parts) return std::nullopt;
  std::vector<std::string> names;
  try {
    names = ftp_folder_names(session, parts->folder);
  } catch (const OperationError&) {
    return std::nullopt;
  }
  try {
    // The counter reports an ambiguous name by throwing, and the text of that error becomes the
    // refusal.
    LossyNameCounter counter(*parts, given);
    for (const std::string& name : names) counter.add(name);
  } catch (const OperationError& e) {
    return std::string(e.what());
  }
  return std::nullopt;
}

FtpTransferOutcome ftp_upload_file(app::AppHandle& app, ftp::ActiveFtpSession& session,
                                   const FtpTransferRequest& request) {
  // Checked before a link is borrowed for the upload; the false keeps ftp_upload() from
  // reconnecting after a refusal.
  if (auto refused = refused_ambiguous_destination(session, request.remote_path)) return {std::move(refused), false};
  FtpTransferRequest upload = request;
  upload.file_size.reset();
  return run_with_connection(app, session, std::move(upload), &upload_on_ftp_stream);
}

TransferError ftp_upload(app::AppHandle& app, ftp::ActiveFtpSession& session, const FtpTransferRequest& request) {
  FtpTransferOutcome outcome;
  try {
    outcome = ftp_upload_file(app, session, request);
  } catch (const std::exception& e) {
    // An exception leaves no outcome to judge the connection by, so this returns without a
    // reconnect.
    return fmt::format("Worker thread error: {}", e.what());
  }
  if (outcome.error && outcome.used_control) {
    // A transfer that broke off can leave the control connection out of step with its replies, so
    // it is renewed for later commands. A cancelled upload has an error text too and takes this
    // path. The caller gets the upload's error, even when the reconnect fails.
    if (auto failed = session.reconnect()) {
      logging::warn(kTarget, "[ftp_transfer] Reconnect after a failed transfer failed: {}", *failed);
    }
  }
  return outcome.error;
}

}  // namespace brinvale::sftp
