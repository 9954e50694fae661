#include "fs/ftp_transfer_link.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <mutex>

#include <fmt/format.h>

#include "app/logging/log.h"
#include "fs/ftp_session.h"
#include "ftp/client.h"
#include "ftp/pool.h"
#include "ftp/transfer_type.h"

namespace brinvale::sftp {
namespace {

using ftp::FtpClient;
using ftp::FtpError;

constexpr const char* kTarget = "ftp";
constexpr std::chrono::milliseconds kHandBackWait{20000};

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

std::optional<std::string> FtpTransferLink::set_type(bool binary) {
  if (binary_ == binary) return std::nullopt;
  try {
    if (binary) {
      client_.type_binary();
    } else {
      client_.type_ascii();
    }
  } catch (const FtpError& e) {
    return fmt::format("FTP failed to set transfer mode: {}", e.what());
  }
  binary_ = binary;
  return std::nullopt;
}

std::uint64_t FtpTransferLink::size(const std::string& path) {
  try {
    return client_.size(path);
  } catch (const FtpError& e) {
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

void FtpTransferLink::make_parents(const std::string& path) {
  std::string parent = std::filesystem::path(path).parent_path().generic_string();
  std::replace(parent.begin(), parent.end(), '\\', '/');
  if (parent.empty() || parent == "." || parent == "/") return;
  try {
    ftp::make_ftp_dirs(client_, parent);
  } catch (const FtpError& e) {
    rethrow(e);
  }
}

FtpLinkOutcome run_on_ftp_link(ftp::ActiveFtpSession& session, const std::function<bool()>& cancelled,
                               const FtpLinkBody& body) {
  auto& pool = *session.pool;
  auto run = [&](ftp::PooledFtpStream& lent) {
    FtpTransferLink link(*lent.stream, lent.binary);
    return body(link);
  };
  auto on_lent = [&](ftp::PooledFtpStream lent) -> FtpLinkOutcome {
    std::optional<std::string> error = run(lent);
    if (error) {
      pool.discard_checked_out();
    } else {
      pool.checkin(std::move(lent));
    }
    return {std::move(error), false, false};
  };

  if (auto idle = pool.try_checkout_idle()) {
    std::optional<std::string> error = run(*idle);
    if (!error) {
      pool.checkin(std::move(*idle));
      return {};
    }
    pool.discard_checked_out();
    // Only a connection the failure left lost gets the transfer once more on a new one.
    if (idle->stream->usable() || cancelled()) return {std::move(error), false, false};
  }
  std::unique_ptr<FtpClient> fresh;
  try {
    std::string ignored;
    fresh = FtpClient::connect(session.settings(), ignored);
  } catch (const ftp::ConnectFailure& e) {
    logging::info(kTarget, "[ftp_transfer] No new transfer connection: {}", e.what());
  }
  if (fresh) {
    pool.register_checked_out();
    return on_lent({std::move(fresh), true});
  }
  if (auto handed = pool.wait_for_checked_in_stream(kHandBackWait, cancelled)) return on_lent(std::move(*handed));
  // A cancelled waiter stops here: it neither takes nor reconnects the control connection.
  if (cancelled()) return {std::nullopt, false, true};

  std::unique_lock lock(session.control->mutex);
  if (!session.control->client) return {std::string("FTP control connection is not available"), true, false};
  FtpClient& control = *session.control->client;
  bool binary = false;
  FtpTransferLink link(control, binary);
  std::optional<std::string> error = body(link);
  if (!binary && control.usable()) {
    try {
      control.type_binary();
    } catch (const FtpError&) {
    }
  }
  return {std::move(error), true, false};
}

bool ftp_download_is_binary(const std::optional<std::string>& mode, std::string_view name) {
  const auto chosen = ftp::transfer_mode_from_option(mode);
  return chosen == ftp::FtpTransferMode::Binary ||
         (chosen == ftp::FtpTransferMode::Auto && !ftp::is_ascii_text_filename(name, true));
}

bool ftp_upload_is_binary(const std::optional<std::string>& mode, std::string_view name, int fd) {
  return ftp::resolve_ftp_upload_file_type(ftp::transfer_mode_from_option(mode), name, fd) ==
         ftp::FtpTransferType::Binary;
}

std::vector<std::string> ftp_folder_names(ftp::ActiveFtpSession& session, const std::string& folder) {
  std::vector<std::string> names;
  for (ftp::FtpEntry& entry : session.read_dir(folder)) names.push_back(std::move(entry.name));
  return names;
}


}  // namespace brinvale::sftp
