#include "commands/archive.h"

#include <fmt/format.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "commands/session_lookup.h"
#include "tools/archive.h"
#include "local/error.h"
#include "ssh/exec.h"
#include "ssh/session.h"
#include "base/white_space.h"

namespace brinvale::commands::sftp_archive {
namespace {

using namespace std::chrono_literals;
using app::Answer;

constexpr auto kArchiveLimit = 300s;

struct RemoteTexts {
  std::string success;
  const char* timed_out;
  const char* failed;         // with the command's output
  const char* failed_silent;  // when it printed nothing
};

// Runs an archive command on the server and answers by how it ended.
Answer run_archive_command(ssh::ActiveSession& session, const sftp::RemoteJob& job, const RemoteTexts& texts) {
  std::optional<ssh::ExecResult> ran;
  try {
    ran = ssh::run_command(*session.connection, job.command, kArchiveLimit, ssh::ExecStreams::Merged, job.input);
  } catch (const ssh::ExecError& e) {
    return Answer::error(e.what());
  }
  const ssh::ExecResult& result = *ran;
  if (result.outcome.succeeded()) return Answer::value(texts.success);
  if (std::holds_alternative<ssh::ExecOutcome::TimedOut>(result.outcome.value)) return Answer::error(texts.timed_out);
  const std::string output(ssh::trim_white_space(result.output));
  if (output.empty()) return Answer::error(texts.failed_silent);
  return Answer::error(fmt::format(fmt::runtime(texts.failed), output));
}

// The folder an archive is unpacked into when none is given: its own folder, "." for a
// bare file name (an empty folder name would make the command fail).
std::string folder_of(const std::string& archive) {
  std::string parent = std::filesystem::path(archive).parent_path().string();
  return parent.empty() ? "." : parent;
}

}  // namespace

Answer sftp_extract_remote_archive(app::Invocation& call) {
  const auto session_id = call.args.required<std::string>("sessionId");
  const auto archive_path = call.args.required<std::string>("archivePath");
  const auto target_dir = call.args.optional<std::string>("targetDir");
  const auto session = find_ssh_session(call.state, session_id);
  if (!session) return session_not_found(session_id);
  const std::string archive = std::string(ssh::trim_white_space(archive_path));
  std::string target = std::string(ssh::trim_white_space(target_dir.value_or("")));
  if (target.empty()) target = folder_of(archive);
  const auto command = sftp::remote_extract_command(archive, target);
  if (!command) return Answer::error("Archive extraction failed: a path holds a NUL byte");
  return run_archive_command(*session, {*command, {}},
                             {"Archive extracted successfully", "Archive extraction timed out after 5 minutes",
                              "Archive extraction failed: {}",
                              "Archive extraction failed on remote server (check file format and permissions)"});
}

Answer sftp_compress_remote_archive(app::Invocation& call) {
  const auto session_id = call.args.required<std::string>("sessionId");
  const auto parent_dir = call.args.required<std::string>("parentDir");
  const auto items = call.args.required<std::vector<std::string>>("items");
  const auto archive_name = call.args.required<std::string>("archiveName");
  const auto session = find_ssh_session(call.state, session_id);
  if (!session) return session_not_found(session_id);
  if (items.empty()) return Answer::error("No items selected for compression");
  std::string parent = std::string(ssh::trim_white_space(parent_dir));
  if (parent.empty()) parent = ".";
  // The kind follows the name that is written, so a stray blank never names a tar ".zip".
  const std::string name = std::string(ssh::trim_white_space(archive_name));
  const auto job = sftp::remote_compress_job(parent, items, name, ssh::kMaxCommandLine);
  if (!job) return Answer::error("Archive compression failed: a name holds a NUL byte");
  return run_archive_command(*session, *job,
                             {fmt::format("Archive '{}' created successfully", archive_name),
                              "Archive compression timed out after 5 minutes", "Archive compression failed: {}",
                              "Archive compression failed on remote server (check permissions and disk space)"});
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
