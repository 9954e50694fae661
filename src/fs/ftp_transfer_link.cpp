/*
 * Lends one logged-in FTP connection to a transfer and turns the client's errors into
 * FtpLinkError. FtpLease::take chooses the connection, and lend or take_other builds the
 * FtpTransferLink that runs commands on it; retr and stor then hand out an FtpDataLink for the
 * bytes. The link only refers to the client and to the flag for its current type, so it must not
 * outlive the lease. The destructor of FtpLease settles where the connection goes, so a caller
 * that wants a usable pooled connection dropped has to call spoil() first.
 */
#include "fs/ftp_transfer_link.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <mutex>

#include <fmt/format.h>

#include "app/logging/log.h"
#include "fs/ftp_session.h"
#include "ftp/client.h"
#include "ftp/listing.h"
#include "ftp/pool.h"
#include "ftp/transfer_type.h"

namespace brinvale::fs {
namespace {

using ftp::FtpClient;
using ftp::FtpError;

constexpr const char* kTarget = "ftp";
constexpr std::chrono::milliseconds kHandBackWait{20000};

// A reply without a positive code becomes Other with code 0, so a Refusal always has a code above
// 0: 550 gives Refusal and 550, while -1 gives Other and 0.
[[noreturn]] void rethrow(const FtpError& e) {
  using Kind = FtpLinkError::Kind;
  switch (e.kind()) {
    case FtpError::Kind::Reply:
      throw FtpLinkError(e.what(), e.code() > 0 ? Kind::Refusal : Kind::Other, std::max(e.code(), 0));
    case FtpError::Kind::Transport:
      throw FtpLinkError(e.what(), Kind::Lost);
    case FtpError::Kind::Refused:
      throw FtpLinkError(e.what(), Kind::RefusedArgument);
    case FtpError::Kind::Stopped:
      throw FtpLinkError(e.what(), Kind::Stopped);
    default:
      throw FtpLinkError(e.what(), Kind::Other);
  }
}

}  // namespace

FtpDataLink::FtpDataLink(std::unique_ptr<ftp::DataStream> stream) : stream_(std::move(stream)) {}
// Defined here because the header only forward-declares DataStream, and unique_ptr needs the full
// type to destroy it.
FtpDataLink::~FtpDataLink() = default;
FtpDataLink::FtpDataLink(FtpDataLink&&) noexcept = default;
FtpDataLink& FtpDataLink::operator=(FtpDataLink&&) noexcept = default;

std::size_t FtpDataLink::read(std::span<std::uint8_t> out) {
  try {
    return stream_->read(out);
  } catch (const FtpError& e) {
    rethrow(e);
  }
}

void FtpDataLink::write(std::span<const std::uint8_t> data) {
  try {
    stream_->write(data);
  } catch (const FtpError& e) {
    rethrow(e);
  }
}

void FtpDataLink::flush() {
  try {
    stream_->flush();
  } catch (const FtpError& e) {
    rethrow(e);
  }
}

void FtpDataLink::stop_when(std::function<bool()> stop) { stream_->stop_when(std::move(stop)); }

void FtpDataLink::finish() {
  try {
    stream_->finish();
  } catch (const FtpError& e) {
    rethrow(e);
  }
}

void FtpTransferLink::use_type(bool binary) {
  if (binary_ == binary) return;
  try {
    if (binary) {
      client_.type_binary();
    } else {
      client_.type_ascii();
    }
  } catch (const FtpError& e) {
    // The kind and code survive under the new text, because look() must still tell a lost
    // connection from a refused TYPE.
    rethrow(FtpError(e.kind(), fmt::format("FTP failed to set transfer mode: {}", e.what()), e.code()));
  }
  // Set only after the command succeeded, so a failed one leaves the old type recorded and the
  // next call sends TYPE again.
  binary_ = binary;
}

fs::FtpLook FtpTransferLink::look(const std::string& path) {
  // SIZE is asked in the binary type; a refused TYPE leaves the answer to SIZE.
  try {
    use_type(true);
  } catch (const FtpLinkError& e) {
    if (e.lost()) throw;
  }
  try {
    return fs::look_on(client_, path);
  } catch (const FtpError& e) {
    if (e.kind() == FtpError::Kind::Refused) {
      throw FtpLinkError(ftp::kControlCharactersText, FtpLinkError::Kind::RefusedArgument);
    }
    rethrow(e);
  }
}

FtpDataLink FtpTransferLink::retr(const std::string& path) {
  try {
    return FtpDataLink(client_.retr(path));
  } catch (const FtpError& e) {
    rethrow(e);
  }
}

FtpDataLink FtpTransferLink::stor(const std::string& path) {
  try {
    return FtpDataLink(client_.stor(path));
  } catch (const FtpError& e) {
    rethrow(e);
  }
}

std::vector<ftp::FtpEntry> FtpTransferLink::list(const std::string& folder, std::atomic<std::uint8_t>& mlsd,
                                                 bool keep_folder) {
  try {
    std::optional<std::string> start;
    // Read before the listing, since this is the folder the cwd below returns to.
    if (keep_folder) start = client_.pwd();
    auto entries = ftp::list_ftp_dir_entries(client_, folder, mlsd);
    if (start) client_.cwd(*start);
    return entries;
  } catch (const FtpError& e) {
    rethrow(e);
  }
}

void FtpTransferLink::make_parents(const std::string& path) {
  std::string parent = std::filesystem::path(path).parent_path().generic_string();
  std::replace(parent.begin(), parent.end(), '\\', '/');
  // A path such as "f.txt" has an empty parent and sends nothing, while "/a/b/f.txt" goes on with
  // "/a/b".
  if (parent.empty() || parent == "." || parent == "/") return;
  try {
    fs::make_ftp_dirs(client_, parent);
  } catch (const FtpError& e) {
    rethrow(e);
  }
}

std::unique_ptr<FtpLease> FtpLease::take(fs::ActiveFtpSession& session, const std::function<bool()>& cancelled) {
  std::unique_ptr<FtpLease> lease(new FtpLease(session));
  if (auto idle = session.pool->try_checkout_idle()) {
    lease->lend(std::move(*idle), true);
    return lease;
  }
  if (!lease->take_other(cancelled)) return nullptr;
  return lease;
}

void FtpLease::lend(ftp::PooledFtpStream stream, bool idle) {
  lent_.emplace(std::move(stream));
  from_idle_ = idle;
  // The link refers to the stream and flag inside lent_, so lent_ is filled first and must stay in
  // place while the link exists.
  link_.emplace(*lent_->stream, lent_->binary);
}

bool FtpLease::take_other(const std::function<bool()>& cancelled) {
  auto& pool = *session_.pool;
  std::unique_ptr<FtpClient> fresh;
  try {
    std::string ignored;
    fresh = FtpClient::connect(session_.settings(), ignored);
  } catch (const ftp::ConnectFailure& e) {
    app::logging::info(kTarget, "[ftp_transfer] No new transfer connection: {}", e.what());
  }
  if (fresh) {
    // Registered before it is lent, to match the checkin or discard that ends the lease.
    pool.register_checked_out();
    lend({std::move(fresh), true}, false);
    return true;
  }
  if (auto handed = pool.wait_for_checked_in_stream(kHandBackWait, cancelled)) {
    lend(std::move(*handed), false);
    return true;
  }
  // A cancelled waiter stops here: it neither takes nor reconnects the control connection.
  if (cancelled && cancelled()) return false;
  control_lock_ = std::unique_lock(session_.control->mutex);
  if (!session_.control->client) {
    // When replace_lost led here the lease outlives the throw, and its owner can still read this
    // through spoiled().
    spoiled_ = true;
    throw FtpLinkError("FTP control connection is not available", FtpLinkError::Kind::Other);
  }
  control_binary_ = false;
  link_.emplace(*session_.control->client, control_binary_);
  return true;
}

FtpLease::Replaced FtpLease::replace_lost(const std::function<bool()>& cancelled) {
  // Taking another connection clears from_idle_, so a lease replaces at most one and a second call
  // answers No.
  if (!from_idle_ || !lent_ || lent_->stream->usable() || (cancelled && cancelled())) return Replaced::No;
  // The link goes first because it refers to the stream destroyed next.
  link_.reset();
  lent_.reset();
  from_idle_ = false;
  session_.pool->discard_checked_out();
  return take_other(cancelled) ? Replaced::Yes : Replaced::Cancelled;
}

FtpLease::~FtpLease() {
  link_.reset();
  if (lent_) {
    if (spoiled_ || !lent_->stream->usable()) {
      session_.pool->discard_checked_out();
    } else {
      // The type flag moves back with the stream, so the connection's current type is not lost.
      session_.pool->checkin(std::move(*lent_));
    }
    return;
  }
  if (!control_lock_.owns_lock()) return;
  FtpClient* control = session_.control->client.get();
  // The lock is a member and is released only after this body, so the TYPE command still runs
  // under it. A failure is swallowed, since a destructor must not throw.
  if (control && !control_binary_ && control->usable()) {
    try {
      control->type_binary();
    } catch (const FtpError&) {
    }
  }
}

bool ftp_download_is_binary(const std::optional<std::string>& mode, std::string_view name) {
  const auto chosen = ftp::transfer_mode_from_option(mode);
  // An ASCII choice fails both tests and gives false whatever the name; the name counts only in
  // Auto.
  return chosen == ftp::FtpTransferMode::Binary ||
         (chosen == ftp::FtpTransferMode::Auto && !ftp::is_ascii_text_filename(name, true));
}

bool ftp_upload_is_binary(const std::optional<std::string>& mode, std::string_view name, int fd) {
  return ftp::resolve_ftp_upload_file_type(ftp::transfer_mode_from_option(mode), name, fd) ==
         ftp::FtpTransferType::Binary;
}

}  // namespace brinvale::fs
