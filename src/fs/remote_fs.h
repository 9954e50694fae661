#pragma once

#include <chrono>
#include <functional>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/operation_error.h"
#include "base/resolved_symlink.h"
#include "fs/entry.h"
#include "fs/remote_file.h"
#include "fs/remote_result.h"
#include "fs/server_shell.h"

namespace brinvale::state {
class AppState;
}

// The file system of a remote session, whatever protocol serves it. A command finds the
// session's RemoteFs with find_remote_fs and calls it; each protocol's client implements
// it (SftpRemoteFs over the session's primary SFTP channel; the FTP session its own).
//
// Every operation blocks the calling thread. The browsing verbs throw RemoteError, whose text
// is what the command answers (the channel's own error text included, unchanged); the
// primitives of the transfers, walks and tools answer a RemoteResult with the protocol's own
// failure text, and throw only ChannelUnavailable (a RemoteError) when the session cannot
// carry file work at all. Remote paths are used as the page sent them unless an operation
// says it prepares them. A browsing verb that changes an existing item (write_binary,
// create_file with `overwrite`, the old path of rename, set_permissions) refuses an
// ambiguous name first (see ambiguous_name.h); the callers of the primitives do so themselves.
namespace brinvale::fs {

// A failed remote operation; what() is the text the command answers with.
using RemoteError = OperationError;

inline constexpr std::uint64_t kRemoteTextLimit = 10485760;      // 10 MiB: "File exceeds 10 MB text editor limit"
inline constexpr std::uint64_t kRemoteInMemoryLimit = 26214400;  // 25 MiB: "File exceeds 25 MB in-memory limit"

// The session cannot carry file work now (its channel cannot be opened); what() is the
// text to answer.
class ChannelUnavailable : public RemoteError {
 public:
  using RemoteError::RemoteError;
};

// The words a protocol's downloads answer their failures with: format texts whose {0} is the
// cause and {1} the path the step names (the remote path for `open` and `read`, the caller's
// local path for the others). A protocol whose streams word each failure themselves has "{0}".
struct DownloadTexts {
  std::string_view open = "Failed to open remote file '{1}': {0}";
  std::string_view read = "Read error during download: {0}";
  std::string_view create = "Failed to create local file '{1}': {0}";
  std::string_view write = "Write error during download: {0}";
  std::string_view close = "Failed to close local file '{1}': {0}";
  std::string_view stream = "Failed to stream remote file '{1}': {0}";  // the plain download's read
  // The log line of a cancelled download ({0} the transfer id) and the log target it goes to.
  std::string_view cancelled_log = "[download_file] Cancelled by user: transfer_id='{0}'";
  std::string_view log_target = "sftp";
};

// The words a protocol's uploads answer their failures with: format texts whose {0} is the
// cause and {1} the path the step names (the caller's local path for `local_size` and
// `open_local`, the remote path for the others); `create` has the first attempt's failure as
// {2}. A protocol whose files word each failure themselves has "{0}".
struct UploadTexts {
  std::string_view local_size = "Failed to read local file metadata for '{1}': {0}";
  std::string_view open_local = "Failed to open local file '{1}': {0}";
  std::string_view create = "Failed to create remote file '{1}' (initial error: {2}): {0}";
  std::string_view read = "Read error during upload: {0}";
  std::string_view write = "Write error during upload: {0}";
  std::string_view finalize = "Failed to finalize remote file '{1}': {0}";
  std::string_view plain_stream = "Failed to stream file to '{1}': {0}";  // the plain upload's failure
  // The log line of a cancelled upload ({0} the transfer id) and the log target it goes to.
  std::string_view cancelled_log = "[upload_file] Cancelled by user: transfer_id='{0}'";
  std::string_view log_target = "sftp";
};

// What a session's protocol can do.
struct RemoteFeatures {
  bool modified_times = false;  // modification times are told by stat and can be set
  bool resume = false;          // files can be read and written from an offset (a partial download is kept for it)
  bool special_items = false;   // stat tells pipes, devices and sockets apart from files
  // open_file for replacing makes the file's missing folders itself when the server refuses
  // it at first, and its failure is the whole answer (UploadTexts::create is "{0}").
  bool open_makes_parents = false;
  DownloadTexts download_texts;
  UploadTexts upload_texts;
};

// What one transfer asks of the connection for_transfer() lends it.
struct TransferUse {
  // Looked at while the transfer waits for a connection.
  StopTest stop;
  // The caller's choice of a protocol's transfer type ("ascii"/"text", "binary"/"image", else
  // chosen by the file): FTP's TYPE A or TYPE I. Other protocols copy bytes as they are.
  std::optional<std::string> transfer_mode;
};

// The server a session is connected to, for telling whether two sessions reach one.
struct RemoteServer {
  std::string host;
  std::string username;
  std::uint16_t port = 0;
};

// One entry of a folder read, "." and ".." left out.
struct RemoteDirEntry {
  std::string name;
  RemoteAttrs attrs;
};

// Which items a recursive permission change touches: "dirs", "files", anything else all.
enum class PermissionTargets { All, Dirs, Files };
PermissionTargets permission_targets(const std::optional<std::string>& target_type);

// The failure of a recursive permission change that could not change some items: their
// count, the first few ("'{item}': {why}"), and how many more.
std::string permission_failures_text(const std::string& path, const std::vector<std::string>& failures);

// One connection of a session's own, for one thread of a crawl that lists folders on several
// connections at once (a protocol whose connection lists one folder at a time: FTP).
class FolderLister {
 public:
  virtual ~FolderLister() = default;

  struct Listed {
    std::vector<RemoteDirEntry> entries;  // in the server's order
    std::vector<std::string> refused;     // listed names that cannot stand as one path component
  };
  // The folder's entries. A lost connection (or one that stopped answering after the failure)
  // is replaced once and the folder listed again on the new one; when none can be had the
  // lister is spent (alive() false) with that failure.
  virtual RemoteResult<Listed> list(const std::string& folder) = 0;
  virtual bool alive() const = 0;
  // The identity (see RemoteAttrs) of the folder itself, where the server tells; nothing
  // where it does not.
  virtual std::optional<std::string> identity(const std::string& /*folder*/) { return std::nullopt; }
  // Gives the connection up: kept by the session for later work, or dropped when `discard`.
  // A lister dropped without it discards its connection.
  virtual void release(bool discard) = 0;
};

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

  // --- Whole-tree work and digests in the protocol's own way ----------------------------------
  // Where the protocol has its own road these do the work and answer true (or the digest),
  // throwing RemoteError with their failure; false (nothing): the generic walk over the
  // primitives serves. remove_tree removes the folder at exactly the path given (no blanks
  // trimmed, no other separator read, a relative path taken from the login folder) with
  // everything in it, links removed as links, looking at `stop` before every command and
  // while it waits (a stopped removal throws RemoteError at once and sends nothing more);
  // make_dirs makes each folder of the batch, refusals not reported (a path with a CR, LF or
  // NUL refuses the batch before anything is sent); checksum answers the lower-case
  // hexadecimal MD5 (`md5`) or SHA-256 digest of the file.
  virtual bool remove_tree(const std::string& /*path*/, const StopTest& /*stop*/) { return false; }
  // The deletion of one file or link in the protocol's own words and time limit, `stop`
  // looked at while it waits (a stopped one throws RemoteError at once).
  virtual bool remove_file(const std::string& /*path*/, const StopTest& /*stop*/) { return false; }
  virtual bool make_dirs(const std::vector<std::string>& /*paths*/) { return false; }
  virtual std::optional<std::string> checksum(const std::string& /*path*/, bool /*md5*/) { return std::nullopt; }
  // A connection of its own for listing the folders of a crawl in parallel; null where the
  // session lists on its one connection (read_dir_async serves) or no connection can be had.
  virtual std::unique_ptr<FolderLister> open_folder_lister() { return nullptr; }

  // --- Health -----------------------------------------------------------------------------
  // Whether the session can still do file work. Never throws.
  virtual bool ping() = 0;

  // --- Primitives of the transfers, walks and tools -----------------------------------------
  // Attributes following symbolic links (stat) or of the link itself (lstat).
  virtual RemoteResult<RemoteAttrs> stat(const std::string& path) = 0;
  virtual RemoteResult<RemoteAttrs> lstat(const std::string& path) = 0;
  // The same within `limit`, looking at `stop` first and while waiting.
  virtual RemoteWait<RemoteAttrs> stat_within(const std::string& path, std::chrono::milliseconds limit,
                                              const StopTest& stop) = 0;
  virtual RemoteWait<RemoteAttrs> lstat_within(const std::string& path, std::chrono::milliseconds limit,
                                               const StopTest& stop) = 0;
  // Sets the modification and access times (seconds since 1970).
  virtual RemoteStatus set_times(const std::string& path, std::uint32_t modified, std::uint32_t accessed) = 0;
  // Makes one folder whose parent stands; make_remote_dirs (fs/make_dirs.h) makes whole paths.
  virtual RemoteStatus make_one_dir(const std::string& path) = 0;
  // One removal of a file (or link) or of an empty folder, within `limit`, looking at `stop`.
  virtual RemoteWait<void> remove_file_within(const std::string& path, std::chrono::milliseconds limit,
                                              const StopTest& stop) = 0;
  virtual RemoteWait<void> remove_dir_within(const std::string& path, std::chrono::milliseconds limit,
                                             const StopTest& stop) = 0;
  // One rename; whether an existing target is replaced is the server's decision.
  virtual RemoteStatus rename_item(const std::string& old_path, const std::string& new_path) = 0;
  // Every entry of the folder, in the server's order, read within `limit` (kNoTimeLimit: each
  // request under the session's own limit), looking at `stop` first and while waiting; the
  // read is given up when the wait ends first.
  virtual RemoteWait<std::vector<RemoteDirEntry>> read_dir(const std::string& path, const StopTest& stop,
                                                           std::chrono::milliseconds limit) = 0;
  // The same read started at once: `done` is called once (on any thread) with the entries or
  // the first failure, unless the answer (the caller's interest in the read) was dropped
  // first; then the read sends nothing more and answers nobody.
  using DirReadDone = std::function<void(RemoteResult<std::vector<RemoteDirEntry>>)>;
  [[nodiscard]] virtual std::shared_ptr<void> read_dir_async(const std::string& path, DirReadDone done) = 0;
  // Opens a file for a stream.
  virtual RemoteResult<std::unique_ptr<RemoteFile>> open_file(const std::string& path, OpenFor mode) = 0;
  // The item's attributes (stat, links followed) and the file opened for reading, refused
  // (refuse_special_file) when they name a pipe, a device or a socket; a failed look leaves
  // the answer to the opening. By default the look comes first (look_then_open). Where the
  // connection can be given up should the opening hang (a transfer connection of its own),
  // the look, the opening and the first reads of a read_into from offset 0 with
  // `first_reads` (none when it asks for no request in flight) go out together, and that
  // read begins with them.
  struct LookedAndOpened {
    RemoteResult<RemoteAttrs> look;
    RemoteResult<std::unique_ptr<RemoteFile>> file;
  };
  virtual LookedAndOpened look_and_open_for_reading(const std::string& path, const StreamOptions& first_reads);
  // open_file for writing (Writing or Replacing) the local file open at the descriptor
  // `source` (at its start, left there) into `path`: a protocol that chooses how the bytes
  // travel by what the file holds (FTP's automatic transfer type) looks at it here. By
  // default the file is opened.
  virtual RemoteResult<std::unique_ptr<RemoteFile>> open_file_for_upload(const std::string& path, OpenFor mode,
                                                                         int /*source*/) {
    return open_file(path, mode);
  }

  // --- The session --------------------------------------------------------------------------
  // The file system on the session's connection for file work as it is now, opened when it
  // is not: every call on the answer uses that one connection. Throws ChannelUnavailable.
  virtual std::shared_ptr<RemoteFs> pinned() = 0;
  // The file system on a connection of the session's transfer pool, for one transfer (this
  // one where the protocol has no pool); what it opens for reading streams in the way `use`
  // asks. Throws ChannelUnavailable.
  virtual std::shared_ptr<RemoteFs> for_transfer(const TransferUse& use) = 0;
  virtual const RemoteFeatures& features() const = 0;
  // The server, when the session is connected to one by name.
  virtual std::optional<RemoteServer> server() const = 0;
  // The session's shell on the server, or null where the session has none.
  virtual std::shared_ptr<ServerShell> shell() = 0;
};

// stat (links followed, as reading follows them), then open_file for reading when the item
// may be read. A failed stat leaves the answer to the opening.
RemoteFs::LookedAndOpened look_then_open(RemoteFs& fs, const std::string& path);
// The file of look_then_open; on a session whose look tells no pipes, opened without a look.
RemoteResult<std::unique_ptr<RemoteFile>> open_for_reading(RemoteFs& fs, const std::string& path);

// Whether both servers are one: same port and user, host names equal but for ASCII case.
bool same_remote_server(const RemoteServer& a, const RemoteServer& b);

// The remote file system of the session with this id, or null when no session has it. The
// session's channel is opened by the first operation, not here.
std::shared_ptr<RemoteFs> find_remote_fs(const state::AppState& state, std::string_view id);

}  // namespace brinvale::fs
