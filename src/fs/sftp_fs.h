#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "fs/remote_fs.h"

namespace brinvale::ssh {
struct ActiveSession;
}
namespace brinvale::sftp::client {
class SftpSession;
}

// The remote file system of an SSH session, over its primary SFTP channel; and the plain
// operations on one SFTP channel that transfers and watchers use too. All block and throw
// RemoteError with the text to answer.
namespace brinvale::sftp {

// The path to use for `path`: trimmed ("." when blank); an absolute path without "/." as it
// is, with no request; otherwise the server's REALPATH answer within 5 s, or the trimmed
// path itself when there is none. Never fails.
std::string resolve_remote_path(client::SftpSession& sftp, const std::string& path);

// The folder read with READDIRs in flight together (at most 15 s for the read), each link's
// target read likewise, the entries in listing order. "Listing remote directory '{}' timed
// out after 15s", "Failed to read remote directory '{}': {}".
RemoteListing list_remote_dir(client::SftpSession& sftp, const std::string& path);

// Creates or truncates the file (no attributes: a new file gets the server's default mode)
// and writes all of `data`, then flushes and closes it. "Failed to create/open remote file
// '{}': {}", "Failed to write content to remote file: {}", "Failed to flush remote file:
// {}", "Failed to close remote file '{}': {}".
void write_remote_file_binary(client::SftpSession& sftp, const std::string& path, std::span<const std::uint8_t> data);

// The make-folders function: trims the path, turns backslashes into slashes and drops
// trailing slashes (nothing left: nothing to do); MKDIR of the whole path and, when that is
// refused, of every prefix in turn. No refusal is reported.
void ensure_remote_dir_recursive(client::SftpSession& sftp, const std::string& path);

// One RENAME; whether an existing target is replaced is the server's decision.
// "Failed to rename remote item: {}".
void rename_remote(client::SftpSession& sftp, const std::string& old_path, const std::string& new_path);

class SftpRemoteFs final : public RemoteFs {
 public:
  explicit SftpRemoteFs(std::shared_ptr<ssh::ActiveSession> session);

  RemoteListing list_dir(const std::string& path) override;
  std::string canonicalize(const std::string& path) override;
  std::string read_text(const std::string& path) override;
  std::vector<std::uint8_t> read_binary(const std::string& path) override;
  void write_binary(const std::string& path, std::span<const std::uint8_t> data) override;
  void create_dir(const std::string& path) override;
  void ensure_dir(const std::string& path) override;
  void create_file(const std::string& path, bool overwrite) override;
  void rename(const std::string& old_path, const std::string& new_path) override;
  void remove_file(const std::string& path) override;
  void remove_dir(const std::string& path) override;
  RemoteStat stat(const std::string& path) override;
  RemoteStat lstat(const std::string& path) override;
  std::string read_link(const std::string& path) override;
  void create_symlink(const std::string& target, const std::string& link_path) override;
  ResolvedSymlink resolve_symlink(const std::string& path, const std::optional<std::string>& symlink_target) override;
  void set_permissions(const std::string& path, std::uint32_t permissions, bool recursive,
                       PermissionTargets targets) override;
  bool ping() override;

 private:
  // The session's primary channel; its opening error becomes a RemoteError, unchanged.
  std::shared_ptr<client::SftpSession> channel() const;

  std::shared_ptr<ssh::ActiveSession> session_;
};

}  // namespace brinvale::sftp
