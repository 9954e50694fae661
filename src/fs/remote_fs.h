#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/operation_error.h"
#include "fs/entry.h"
#include "base/resolved_symlink.h"

namespace brinvale::state {
class AppState;
}

// The file system of a remote session, whatever protocol serves it. A command finds the
// session's RemoteFs with find_remote_fs and calls it; each protocol's client implements
// it (SftpRemoteFs over the session's primary SFTP channel; the FTP session its own).
//
// Every operation blocks the calling thread and throws RemoteError, whose text is what the
// command answers (the channel's own error text included, unchanged). Remote paths are
// used as the page sent them unless an operation says it prepares them. An operation that
// changes an existing item (write_binary, create_file with `overwrite`, the old path of
// rename, set_permissions) refuses an ambiguous name first (see ambiguous_name.h).
namespace brinvale::sftp {

// A failed remote operation; what() is the text the command answers with.
using RemoteError = OperationError;

inline constexpr std::uint64_t kRemoteTextLimit = 10485760;      // 10 MiB: "File exceeds 10 MB text editor limit"
inline constexpr std::uint64_t kRemoteInMemoryLimit = 26214400;  // 25 MiB: "File exceeds 25 MB in-memory limit"

// The attributes of one remote item.
struct RemoteStat {
  bool is_dir = false;
  bool is_symlink = false;
  std::uint64_t size = 0;
  std::uint64_t modified = 0;     // seconds since 1970; 0 when unknown
  std::uint32_t permissions = 0;  // the whole mode; 0 when unknown
};

// Which items a recursive permission change touches: "dirs", "files", anything else all.
enum class PermissionTargets { All, Dirs, Files };
PermissionTargets permission_targets(const std::optional<std::string>& target_type);

class RemoteFs {
 public:
  virtual ~RemoteFs() = default;

  // --- Listings ---------------------------------------------------------------------------
  // The folder (resolved) and its entries in listing order, "." and ".." left out.
  virtual RemoteListing list_dir(const std::string& path) = 0;
  // The path in the server's canonical form where it can say one; never fails but for the
  // session itself being unusable.
  virtual std::string canonicalize(const std::string& path) = 0;

  // --- Whole-file contents ----------------------------------------------------------------
  // The file as text, invalid UTF-8 as U+FFFD, within the protocol's text limit.
  virtual std::string read_text(const std::string& path) = 0;
  // The file's bytes, at most kRemoteInMemoryLimit.
  virtual std::vector<std::uint8_t> read_binary(const std::string& path) = 0;
  // Creates or truncates the file and writes all of `data`.
  virtual void write_binary(const std::string& path, std::span<const std::uint8_t> data) = 0;

  // --- Items ------------------------------------------------------------------------------
  // The folder with its missing parents; fails when no folder stands at the path afterwards.
  virtual void create_dir(const std::string& path) = 0;
  // The make-folders step of uploads and watchers: like create_dir, but a refusal of the
  // server is not reported (the caller's next operation shows it).
  virtual void ensure_dir(const std::string& path) = 0;
  // An empty file; without `overwrite` an existing item is not replaced.
  virtual void create_file(const std::string& path, bool overwrite) = 0;
  virtual void rename(const std::string& old_path, const std::string& new_path) = 0;
  virtual void remove_file(const std::string& path) = 0;
  virtual void remove_dir(const std::string& path) = 0;
  // Attributes following symbolic links (stat) or of the link itself (lstat).
  virtual RemoteStat stat(const std::string& path) = 0;
  virtual RemoteStat lstat(const std::string& path) = 0;

  // --- Symbolic links ---------------------------------------------------------------------
  virtual std::string read_link(const std::string& path) = 0;
  // A link at `link_path` holding `target` (both trimmed, backslashes made slashes). A
  // protocol that cannot make links fails with "Symlink creation is not supported on FTP
  // sessions", the text an unknown id gets too.
  virtual void create_symlink(const std::string& target, const std::string& link_path) = 0;
  // Where the link leads and whether that is a folder; `symlink_target` is the link's text
  // as the listing gave it, when known.
  virtual ResolvedSymlink resolve_symlink(const std::string& path, const std::optional<std::string>& symlink_target) = 0;

  // --- Permissions ------------------------------------------------------------------------
  // Sets the permission value on the item, or with `recursive` on the tree below it (links
  // neither changed nor followed), limited to `targets`. A recursive change fails naming
  // the items it could not change, and when the start path does not exist.
  virtual void set_permissions(const std::string& path, std::uint32_t permissions, bool recursive,
                               PermissionTargets targets) = 0;

  // --- Health -----------------------------------------------------------------------------
  // Whether the session can still do file work. Never throws.
  virtual bool ping() = 0;
};

// The remote file system of the session with this id, or null when no session has it. The
// session's channel is opened by the first operation, not here.
std::shared_ptr<RemoteFs> find_remote_fs(const state::AppState& state, std::string_view id);

}  // namespace brinvale::sftp
