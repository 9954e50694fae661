/*
 * Connects four archive commands to the archive tools: each reads its arguments, makes one call
 * and answers with the result as a value. The two remote commands first look up the session's file
 * system and pass it on by reference. Nothing is caught here, so a failure travels on to whoever
 * ran the command.
 */
#include "commands/archive.h"

#include <string>
#include <vector>

#include "commands/session_lookup.h"
#include "fs/remote_fs.h"
#include "tools/archive.h"

namespace brinvale::commands::sftp_archive {

using app::Answer;

Answer sftp_extract_remote_archive(app::Invocation& call) {
  const auto session_id = call.args.required<std::string>("sessionId");
  const auto archive_path = call.args.required<std::string>("archivePath");
  // An absent folder is handed on as empty text, so the tool cannot tell the two apart.
  const auto target_dir = call.args.optional<std::string>("targetDir");
  const auto fs = remote_fs_or_throw(call.state, session_id);
  return Answer::value(tools::extract_remote_archive(*fs, archive_path, target_dir.value_or("")));
}

Answer sftp_compress_remote_archive(app::Invocation& call) {
  const auto session_id = call.args.required<std::string>("sessionId");
  const auto parent_dir = call.args.required<std::string>("parentDir");
  const auto items = call.args.required<std::vector<std::string>>("items");
  const auto archive_name = call.args.required<std::string>("archiveName");
  // Held in a local so that the handle lasts for the whole call, which receives only a reference.
  const auto fs = remote_fs_or_throw(call.state, session_id);
  return Answer::value(tools::compress_remote_archive(*fs, parent_dir, items, archive_name));
}

Answer sftp_extract_local_archive(app::Invocation& call) {
  const auto archive_path = call.args.required<std::string>("archivePath");
  const auto target_dir = call.args.optional<std::string>("targetDir");
  return Answer::value(tools::extract_local_archive(archive_path, target_dir.value_or("")));
}

Answer sftp_compress_local_archive(app::Invocation& call) {
  const auto parent_dir = call.args.required<std::string>("parentDir");
  // The list is forwarded as given, without a check for empty or duplicate names.
  const auto items = call.args.required<std::vector<std::string>>("items");
  const auto archive_name = call.args.required<std::string>("archiveName");
  return Answer::value(tools::compress_local_archive(parent_dir, items, archive_name));
}

}  // namespace brinvale::commands::sftp_archive
