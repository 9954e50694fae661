#pragma once

#include <atomic>
#include <functional>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

#include "base/resolved_symlink.h"
#include "fs/entry.h"
#include "fs/remote_fs.h"
#include "ftp/client.h"
#include "ftp/listing.h"
#include "ftp/pool.h"

// One live FTP or FTPS session: the connection settings kept for reconnecting, the control
// connection under its lock, the cached current folder, the transfer pool and what the
// session learned about MLSD. Every operation blocks the calling thread and holds the control
// lock for its whole run (ping only tries it); failures are RemoteError with the texts the
// commands answer.
namespace brinvale::fs {

// A failed operation that lost its connection: the condition for one reconnect and retry.
class LostFtpConnection : public fs::RemoteError {
 public:
  using fs::RemoteError::RemoteError;
};

// What the server says of a path: a file (with its size), a folder, nothing there, or, when
// it would not say, why not.
struct FtpLook {
  enum class Kind { File, Folder, Absent, Unknown };
  Kind kind = Kind::Absent;
  std::uint64_t size = 0;
  std::string why;  // for Unknown: the client's text
};

struct FtpControl {
  std::timed_mutex mutex;  // the control lock
  std::unique_ptr<ftp::FtpClient> client;
};

struct CachedFolder {
  mutable std::shared_mutex mutex;
  std::string path;
  std::string get() const {
    std::shared_lock lock(mutex);
    return path;
  }
  void set(std::string value) {
    std::unique_lock lock(mutex);
    path = std::move(value);
  }
};

struct ActiveFtpSession {
  std::string id;
  std::string host;
  std::string username;
  std::optional<std::string> password;
  std::uint16_t port = 0;
  bool secure = false;
  bool allow_invalid_certs = false;
  std::string login_dir = "/";  // the folder the server put the session in at login
  std::shared_ptr<FtpControl> control = std::make_shared<FtpControl>();
  std::shared_ptr<CachedFolder> current_dir = std::make_shared<CachedFolder>();
  std::shared_ptr<ftp::FtpTransferPool> pool = std::make_shared<ftp::FtpTransferPool>();
  std::shared_ptr<ftp::MlsdSupport> mlsd = std::make_shared<ftp::MlsdSupport>(0);

  ftp::FtpSettings settings() const;
  // The path as every connection of the session reads it: a relative one joined with the
  // login folder (where each new connection starts).
  std::string absolute_path(const std::string& path) const;

  // --- The session --------------------------------------------------------------------------
  // The control connection replaced by a new one, back in the cached folder; the error text of
  // the connect when it failed (the old connection stays).
  std::optional<std::string> reconnect();
  // The same with the control lock already held by the caller.
  std::optional<std::string> reconnect_held();
  // True while other work holds the control connection, else whether NOOP succeeds.
  bool ping();
  // QUIT on every idle pooled connection, then on the control connection; never fails.
  void close();
  // A transfer connection of the pool (NOOP-checked) or a new one registered as lent; nothing
  // when neither can be had.
  std::optional<ftp::PooledFtpStream> checkout_or_connect();

  // --- Operations (each with its own texts) -------------------------------------------------
  fs::RemoteListing list_dir(const std::string& path);
  std::string canonicalize(const std::string& path);
  std::vector<std::uint8_t> read_binary(const std::string& path);
  void write_binary(const std::string& path, std::span<const std::uint8_t> data);
  void create_file(const std::string& path, bool overwrite);
  void rename(const std::string& from, const std::string& to);
  void ensure_dir(const std::string& path);
  // The same, failing when no folder stands at the path afterwards (the server's refusal).
  void create_dir(const std::string& path);
  ResolvedSymlink resolve_symlink(const std::string& path, const std::optional<std::string>& target);
  void set_permissions(const std::string& path, std::uint32_t mode, bool recursive,
                       const std::optional<std::string>& target_type);
  // RETR of the whole file, each piece handed to `sink` (under the control lock); the closing
  // reply must come ("Transfer incomplete: {}").
  void read_stream(const std::string& path, const std::function<void(std::span<const std::uint8_t>)>& sink);
  // STOR of what `source` gives (0: the end), after making the remote parent folder; the
  // texts of an upload from a local file.
  void upload_from(const std::string& path, const std::function<std::size_t(std::span<std::uint8_t>)>& source);
  // Removes the folder at exactly `path` (a relative one taken from the login folder, so that
  // no server expands "~" or a pattern in it) with everything below it on the control
  // connection: RMD, else a walk (links removed with DELE and never entered, each folder once,
  // at most 64 deep) with DELE of every file and RMD of every folder deepest first, then RMD
  // of the folder itself, whose refusal alone is reported ("Failed to remove FTP directory
  // '{}': {}"). A folder that is itself a link is removed as the link. `stop` is looked at before
  // every command: once it answers true the removal throws RemoteError("stopped").
  void remove_tree(const std::string& path, const std::function<bool()>& stop);
  // MKD of every folder of the batch, shortest path first, on one connection of the pool (the
  // control connection when none can be had; a relative path is taken from the login folder
  // there); a refused folder gets its missing parents made from the top. Refusals are not
  // reported.
  void make_dirs(const std::vector<std::string>& paths);
  // The lower-case hexadecimal MD5 (`md5`) or SHA-256 digest of the file read over the control
  // connection; after any failure the session reconnects and the failure is the answer.
  std::string calculate_checksum(const std::string& path, bool md5);
  // SIZE of the path; nothing on any failure.
  std::optional<std::uint64_t> file_size(const std::string& path);
  // What the server says of the path: SIZE (a size: a file), else on a 550 CWD (a folder) or
  // nothing there; any other refusal, or a connection lost twice, cannot tell. One reconnect
  // after a lost connection.
  FtpLook look(const std::string& path);
  // Whether CWD into the path succeeds (the working folder is put back).
  bool is_folder(const std::string& path);
  // The entries of one folder over the control connection (MLSD or LIST), unsorted.
  std::vector<ftp::FtpEntry> read_dir(const std::string& path);
  // One raw command on the control connection, for the primitives (MKD, RMD, DELE, RNFR/RNTO).
  // Answers the client's error text on failure.
  std::optional<std::string> simple(const std::string& verb, const std::string& path);
  std::optional<std::string> rename_raw(const std::string& from, const std::string& to);
};

// What the server says of the path on this connection, in its current type: SIZE (a size: a
// file), else on its 550 CWD (a folder, the working folder put back) or nothing there; any
// other refusal cannot tell. Throws FtpError for a lost connection and a refused argument.
FtpLook look_on(ftp::FtpClient& client, const std::string& path);

// The look as a stat answers it: "not found" only when the server said so; a server that
// would not say cannot tell (a failure with its text).
fs::RemoteResult<fs::RemoteAttrs> look_attrs(const FtpLook& look);

// MKD of the folder (trimmed, backslashes made slashes, trailing slashes dropped; nothing for
// "" or "/"), else of each of its prefixes from the top; every refusal of the server is
// dropped, a refused argument (FtpError::Kind::Refused) and a lost connection are thrown. With `known`,
// a folder already in it is not asked for, and each folder asked for joins it (the path itself
// only when its first MKD succeeds).
void make_ftp_dirs(ftp::FtpClient& client, const std::string& path, std::unordered_set<std::string>* known = nullptr);

// The SITE CHMOD command for the mode (its low 12 bits, at least three octal digits) and the
// path (backslashes made slashes), or the refusal of the path.
std::string format_ftp_chmod_command(std::uint32_t mode, const std::string& path);

// The record of an FTP listing's entry as every remote listing answers it.
fs::SftpFileEntry to_file_entry(const ftp::FtpEntry& entry);

// Opens a session: the progress lines of the connect go to `log`. Throws RemoteError with the
// connect's text.
std::shared_ptr<ActiveFtpSession> open_ftp_session(const ftp::FtpSettings& settings, bool has_password,
                                                   const std::function<void(const std::string&)>& log);

}  // namespace brinvale::fs
