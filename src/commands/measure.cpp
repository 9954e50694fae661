#include "commands/measure.h"

#include <stdexcept>
#include <string>

#include "fs/remote_fs.h"
#include "fs/remote_path.h"
#include "local/error.h"
#include "tools/checksum.h"
#include "tools/dir_size.h"

namespace brinvale::commands::sftp_measure {

using app::Answer;

namespace {

constexpr const char* kChecksumFailed = "Failed to calculate remote file checksum";

}  // namespace

Answer sftp_get_remote_dir_size(app::Invocation& call) {
  const auto session_id = call.args.required<std::string>("sessionId");
  const auto path = sftp::slashed_and_trimmed(call.args.required<std::string>("path"));
  const auto fs = sftp::find_remote_fs(call.state, session_id);
  if (!fs) return Answer::error(sftp::kRemoteDirSizeFailed);
  try {
    return Answer::value(sftp::get_remote_dir_size(*fs, path));
  } catch (const sftp::OperationError& e) {
    return Answer::error(e.what());
  } catch (const sftp::ShellError& e) {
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
  const auto fs = sftp::find_remote_fs(call.state, session_id);
  if (!fs) return Answer::error(kChecksumFailed);
  try {
    return Answer::value(sftp::calculate_remote_checksum(*fs, path, algorithm));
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
