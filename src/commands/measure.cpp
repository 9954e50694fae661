/*
 * Answers folder sizes and file checksums from the tools code. The remote commands first tidy the
 * path and look up the session's file system; the local ones pass the path on as it came.
 */
#include "commands/measure.h"

#include <stdexcept>
#include <string>

#include "fs/remote_fs.h"
#include "fs/remote_path.h"
#include "tools/checksum.h"
#include "tools/dir_size.h"

namespace brinvale::commands::sftp_measure {

using app::Answer;

namespace {

constexpr const char* kChecksumFailed = "Failed to calculate remote file checksum";

}  // namespace

Answer sftp_get_remote_dir_size(app::Invocation& call) {
  const auto session_id = call.args.required<std::string>("sessionId");
  const auto path = fs::slashed_and_trimmed(call.args.required<std::string>("path"));
  // Before "::" the compiler looks only for namespaces and types, so the new variable does not
  // hide the fs namespace within its own initializer.
  const auto fs = fs::find_remote_fs(call.state, session_id);
  // An unknown session gets the general failure text of the size command, not the "not found" text
  // of the session look-up.
  if (!fs) return Answer::error(tools::kRemoteDirSizeFailed);
  return Answer::value(tools::get_remote_dir_size(*fs, path));
}

Answer sftp_get_local_dir_size(app::Invocation& call) {
  const auto path = call.args.required<std::string>("path");
  return Answer::value(tools::get_local_dir_size(path));
}

Answer sftp_calculate_remote_checksum(app::Invocation& call) {
  const auto session_id = call.args.required<std::string>("sessionId");
  const auto path = fs::slashed_and_trimmed(call.args.required<std::string>("path"));
  const auto algorithm = call.args.required<std::string>("algorithm");
  const auto fs = fs::find_remote_fs(call.state, session_id);
  if (!fs) return Answer::error(kChecksumFailed);
  // Any failure of the checksum's run, not only a user text, answers its own text.
  try {
    return Answer::value(tools::calculate_remote_checksum(*fs, path, algorithm));
  } catch (const std::runtime_error& e) {
    return Answer::error(e.what());
  }
}

Answer sftp_calculate_local_checksum(app::Invocation& call) {
  const auto path = call.args.required<std::string>("path");
  const auto algorithm = call.args.required<std::string>("algorithm");
  // Nothing is caught here, so a failure leaves the command as an exception, unlike in the remote
  // checksum.
  return Answer::value(tools::calculate_local_checksum(path, algorithm));
}

}  // namespace brinvale::commands::sftp_measure
