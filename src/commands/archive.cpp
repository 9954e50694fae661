#include "commands/archive.h"

#include <string>
#include <vector>

#include "commands/session_lookup.h"
#include "fs/remote_fs.h"
#include "tools/archive.h"
#include "local/error.h"

namespace brinvale::commands::sftp_archive {

using app::Answer;

namespace {

// Runs a remote archive tool and answers its text, or the text of its failure.
template <class Fn>
Answer on_server(app::Invocation& call, const std::string& session_id, Fn tool) {
  const auto fs = sftp::find_remote_fs(call.state, session_id);
  if (!fs) return session_not_found(session_id);
  try {
    return Answer::value(tool(*fs));
  } catch (const sftp::OperationError& e) {
    return Answer::error(e.what());
  } catch (const sftp::ShellError& e) {
    return Answer::error(e.what());
  }
}

}  // namespace

Answer sftp_extract_remote_archive(app::Invocation& call) {
  const auto session_id = call.args.required<std::string>("sessionId");
  const auto archive_path = call.args.required<std::string>("archivePath");
  const auto target_dir = call.args.optional<std::string>("targetDir");
  return on_server(call, session_id, [&](sftp::RemoteFs& fs) {
    return sftp::extract_remote_archive(fs, archive_path, target_dir.value_or(""));
  });
}

Answer sftp_compress_remote_archive(app::Invocation& call) {
  const auto session_id = call.args.required<std::string>("sessionId");
  const auto parent_dir = call.args.required<std::string>("parentDir");
  const auto items = call.args.required<std::vector<std::string>>("items");
  const auto archive_name = call.args.required<std::string>("archiveName");
  return on_server(call, session_id, [&](sftp::RemoteFs& fs) {
    return sftp::compress_remote_archive(fs, parent_dir, items, archive_name);
  });
}

Answer sftp_extract_local_archive(app::Invocation& call) {
  const auto archive_path = call.args.required<std::string>("archivePath");
  const auto target_dir = call.args.optional<std::string>("targetDir");
  try {
    return Answer::value(sftp::extract_local_archive(archive_path, target_dir.value_or("")));
  } catch (const sftp::LocalError& e) {
    return Answer::error(e.what());
  }
}

Answer sftp_compress_local_archive(app::Invocation& call) {
  const auto parent_dir = call.args.required<std::string>("parentDir");
  const auto items = call.args.required<std::vector<std::string>>("items");
  const auto archive_name = call.args.required<std::string>("archiveName");
  try {
    return Answer::value(sftp::compress_local_archive(parent_dir, items, archive_name));
  } catch (const sftp::LocalError& e) {
    return Answer::error(e.what());
  }
}

}  // namespace brinvale::commands::sftp_archive
