#include "commands/measure.h"

#include <chrono>
#include <stdexcept>
#include <string>

#include <fmt/format.h>

#include "commands/session_lookup.h"
#include "tools/checksum.h"
#include "fs/remote_path.h"
#include "sftp/session.h"
#include "tools/dir_size.h"
#include "local/error.h"
#include "tools/remote_shell.h"
#include "sftp/open_for_reading.h"
#include "ssh/exec.h"
#include "ssh/session.h"
#include "ssh/sftp_channel.h"

namespace brinvale::commands::sftp_measure {
namespace {

using namespace std::chrono_literals;
using app::Answer;

constexpr auto kDirSizeLimit = 30s;
constexpr auto kChecksumLimit = 60s;
constexpr const char* kDirSizeFailed = "Failed to calculate remote directory size";
constexpr const char* kChecksumFailed = "Failed to calculate remote file checksum";

// The digest the server's own tool printed (on standard output: a login script's warnings
// on standard error are no digest), or nothing when the command did not give one.
std::optional<std::string> server_checksum(ssh::SshConnection& connection, const std::string& path,
                                           const std::string& algorithm) {
  const auto command = sftp::remote_checksum_command(path, algorithm);
  if (!command) return std::nullopt;
  try {
    const auto result = ssh::run_command(connection, *command, kChecksumLimit, ssh::ExecStreams::StdoutOnly);
    if (!result.outcome.succeeded()) return std::nullopt;
    return sftp::parse_checksum_output(result.output);
  } catch (const ssh::ExecError&) {
    return std::nullopt;
  }
}

// The refusal of a pipe, a device or a socket: the server's tool, like an SFTP read, would
// wait on a pipe until something writes to it. Nothing when the item may be read or cannot
// be looked at (the digest then fails by itself).
std::optional<std::string> special_file_refusal(const ssh::ActiveSession& session, const std::string& path) {
  try {
    const auto attrs = session.get_sftp()->stat(path);
    if (!attrs) return std::nullopt;
    if (const auto readable = sftp::client::refuse_special_file(attrs.value()); !readable) {
      return fmt::format("Failed to open remote file '{}': {}", path, readable.error().describe());
    }
  } catch (const ssh::SftpChannelError&) {
  }
  return std::nullopt;
}

}  // namespace

Answer sftp_get_remote_dir_size(app::Invocation& call) {
  const auto session_id = call.args.required<std::string>("sessionId");
  const auto path = sftp::slashed_and_trimmed(call.args.required<std::string>("path"));
  const auto session = find_ssh_session(call.state, session_id);
  if (!session) return Answer::error(kDirSizeFailed);
  const auto command = sftp::remote_dir_size_command(path);
  if (!command) return Answer::error(kDirSizeFailed);
  try {
    // The outcome is not consulted: du prints the total also when a subfolder is unreadable.
    // Standard output alone: what a login script prints on standard error is no number.
    const auto result = ssh::run_command(*session->connection, *command, kDirSizeLimit, ssh::ExecStreams::StdoutOnly);
    if (const auto size = sftp::parse_dir_size_output(result.output)) return Answer::value(*size);
    return Answer::error(kDirSizeFailed);
  } catch (const ssh::ExecError& e) {
    return Answer::error(e.what());
  }
}

Answer sftp_get_local_dir_size(app::Invocation& call) {
  const auto path = call.args.required<std::string>("path");
  try {
    return Answer::value(sftp::get_local_dir_size(path));
  } catch (const sftp::LocalError& e) {
    return Answer::error(e.what());
  }
}

Answer sftp_calculate_remote_checksum(app::Invocation& call) {
  const auto session_id = call.args.required<std::string>("sessionId");
  const auto path = sftp::slashed_and_trimmed(call.args.required<std::string>("path"));
  const auto algorithm = call.args.required<std::string>("algorithm");
  const auto session = find_ssh_session(call.state, session_id);
  if (!session) return Answer::error(kChecksumFailed);
  if (auto refused = special_file_refusal(*session, path)) return Answer::error(std::move(*refused));
  if (auto digest = server_checksum(*session->connection, path, algorithm)) return Answer::value(std::move(*digest));
  // No tool on the server (or it failed): read the file over SFTP and hash it here.
  try {
    const auto sftp = session->get_sftp();
    return Answer::value(sftp::calculate_remote_sftp_checksum(*sftp, path, algorithm));
  } catch (const std::runtime_error& e) {
    return Answer::error(e.what());
  }
}

Answer sftp_calculate_local_checksum(app::Invocation& call) {
  const auto path = call.args.required<std::string>("path");
  const auto algorithm = call.args.required<std::string>("algorithm");
  try {
    return Answer::value(sftp::calculate_local_checksum(path, algorithm));
  } catch (const sftp::LocalError& e) {
    return Answer::error(e.what());
  }
}

}  // namespace brinvale::commands::sftp_measure
