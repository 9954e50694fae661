#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fs/remote_fs.h"

namespace brinvale::ssh {
struct ActiveSession;
}
namespace brinvale::sftp::client {
class SftpSession;
}

// The SFTP adapter: the remote file system of an SSH session over its primary SFTP channel
// (or one channel of its transfer pool), and of a bare SFTP channel. The only code that
// reaches the SSH and SFTP layers for file work. All block; the plain channel operations
// throw RemoteError with the text to answer.
namespace brinvale::fs {

// The path to use for `path`: trimmed ("." when blank); an absolute path without "/." as it
// is, with no request; otherwise the server's REALPATH answer within 5 s, or the trimmed
// path itself when there is none. Never fails.
std::string resolve_remote_path(sftp::client::SftpSession& sftp, const std::string& path);

// The folder read with READDIRs in flight together (at most 15 s for the read), each link's
// target read likewise, the entries in listing order. "Listing remote directory '{}' timed
// out after 15s", "Failed to read remote directory '{}': {}".
RemoteListing list_remote_dir(sftp::client::SftpSession& sftp, const std::string& path);

// Creates or truncates the file (no attributes: a new file gets the server's default mode)
// and writes all of `data`, then flushes and closes it. "Failed to create/open remote file
// '{}': {}", "Failed to write content to remote file: {}", "Failed to flush remote file:
// {}", "Failed to close remote file '{}': {}".
void write_remote_file_binary(sftp::client::SftpSession& sftp, const std::string& path, std::span<const std::uint8_t> data);

class SftpRemoteFs final : public RemoteFs {
 public:
  // The session's file system, over its primary channel.
  explicit SftpRemoteFs(std::shared_ptr<ssh::ActiveSession> session);
  // The file system of one channel alone: no shell, no pool, no server name.
  explicit SftpRemoteFs(std::shared_ptr<sftp::client::SftpSession> channel);

  RemoteListing list_dir(const std::string& path) override;
  std::string canonicalize(const std::string& path) override;
  std::string read_text(const std::string& path) override;
  std::vector<std::uint8_t> read_binary(const std::string& path) override;
  void write_binary(const std::string& path, std::span<const std::uint8_t> data) override;
  void create_dir(const std::string& path) override;
  void ensure_dir(const std::string& path) override;
  void create_file(const std::string& path, bool overwrite) override;
  void rename(const std::string& old_path, const std::string& new_path) override;
  std::string read_link(const std::string& path) override;
  void create_symlink(const std::string& target, const std::string& link_path) override;
  ResolvedSymlink resolve_symlink(const std::string& path, const std::optional<std::string>& symlink_target) override;
  void set_permissions(const std::string& path, std::uint32_t permissions, bool recursive,
                       PermissionTargets targets) override;
  bool ping() override;

  RemoteResult<RemoteAttrs> stat(const std::string& path) override;
  RemoteResult<RemoteAttrs> lstat(const std::string& path) override;
  RemoteWait<RemoteAttrs> stat_within(const std::string& path, std::chrono::milliseconds limit,
                                      const StopTest& stop) override;
  RemoteWait<RemoteAttrs> lstat_within(const std::string& path, std::chrono::milliseconds limit,
                                       const StopTest& stop) override;
  RemoteStatus set_times(const std::string& path, std::uint32_t modified, std::uint32_t accessed) override;
  RemoteStatus make_one_dir(const std::string& path) override;
  RemoteWait<void> remove_file_within(const std::string& path, std::chrono::milliseconds limit,
                                      const StopTest& stop) override;
  RemoteWait<void> remove_dir_within(const std::string& path, std::chrono::milliseconds limit,
                                     const StopTest& stop) override;
  RemoteStatus rename_item(const std::string& old_path, const std::string& new_path) override;
  RemoteWait<std::vector<RemoteDirEntry>> read_dir(const std::string& path, const StopTest& stop,
                                                   std::chrono::milliseconds limit) override;
  std::shared_ptr<void> read_dir_async(const std::string& path, DirReadDone done) override;
  RemoteResult<std::unique_ptr<RemoteFile>> open_file(const std::string& path, OpenFor mode) override;
  // On a channel of the transfer pool, the look, the OPEN and the first READs in one round
  // trip; a channel that the OPEN of a pipe holds is abandoned. Elsewhere the look first.
  LookedAndOpened look_and_open_for_reading(const std::string& path, const StreamOptions& first_reads) override;

  std::shared_ptr<RemoteFs> pinned() override;
  std::shared_ptr<RemoteFs> for_transfer(const TransferUse& use) override;
  const RemoteFeatures& features() const override;
  std::optional<RemoteServer> server() const override;
  std::shared_ptr<ServerShell> shell() override;

 private:
  SftpRemoteFs(std::shared_ptr<ssh::ActiveSession> session, std::shared_ptr<sftp::client::SftpSession> channel);

  // This file system on one channel of the session (every call uses that one).
  SftpRemoteFs on(std::shared_ptr<sftp::client::SftpSession> channel) const;
  // The ambiguous-name refusal (fs/ambiguous_name.h) on that channel.
  void refuse_ambiguous_on(const std::shared_ptr<sftp::client::SftpSession>& sftp, const std::string& path,
                           std::string_view given) const;
  // The pinned channel, else the session's primary one; its opening error becomes
  // ChannelUnavailable, unchanged.
  std::shared_ptr<sftp::client::SftpSession> channel() const;

  std::shared_ptr<ssh::ActiveSession> session_;  // null for a bare channel
  std::shared_ptr<sftp::client::SftpSession> pinned_;  // null: the session's primary channel
  std::shared_ptr<ServerShell> shell_;           // the session's exec channels, with a session
  bool transfer_channel_ = false;                // pinned_ is a channel of the transfer pool
};

}  // namespace brinvale::fs
