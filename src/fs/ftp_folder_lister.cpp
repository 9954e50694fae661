/*
 * Lists remote folders over one FTP transfer connection and turns the listing into the remote file
 * system's entries. A lister holds its connection from opening until release, which checks it in
 * to the session's pool or discards it; a null stream marks a lister that holds none. When a
 * listing fails because the connection is gone, the lister takes another and tries once more,
 * while a refusal on a connection that still answers is returned at once.
 */
#include "fs/ftp_folder_lister.h"

#include <optional>
#include <utility>

#include "fs/ftp_session.h"

namespace brinvale::fs {
namespace {

using fs::ActiveFtpSession;
using ftp::FtpError;
using ftp::PooledFtpStream;

class FtpFolderLister final : public FolderLister {
 public:
  FtpFolderLister(std::shared_ptr<ActiveFtpSession> session, PooledFtpStream connection)
      : session_(std::move(session)), connection_(std::move(connection)) {}
  // Discards a connection still held; after release() the stream is null and this does nothing.
  ~FtpFolderLister() override { release(true); }
  FtpFolderLister(const FtpFolderLister&) = delete;
  FtpFolderLister& operator=(const FtpFolderLister&) = delete;

  RemoteResult<Listed> list(const std::string& folder) override {
    if (!alive()) return RemoteFailure{RemoteFailure::Kind::Other, "not connected"};
    const std::string path = session_->absolute_path(folder);
    try {
      return list_on(path);
    } catch (const FtpError& first) {
      // A refusal on a connection that still answers is the folder's own failure; a server
      // that gave up the session (its last replies, then nothing) gets one more try too.
      if (first.kind() == FtpError::Kind::TooLarge) return RemoteFailure{RemoteFailure::Kind::Other, first.what()};
      if (!ftp::is_lost_connection(first) && still_answers()) {
        return RemoteFailure{RemoteFailure::Kind::Other, first.what()};
      }
      // The connection is gone: one more try on another.
      drop();
      // The lost connection was dropped first, so the pool no longer counts it as lent when
      // another is taken.
      if (auto fresh = session_->checkout_or_connect()) {
        connection_ = std::move(*fresh);
        try {
          return list_on(path);
        } catch (const FtpError& second) {
          // The second connection is kept even though its listing failed, so alive() stays true
          // and the next list() starts on it.
          return RemoteFailure{RemoteFailure::Kind::Other, second.what()};
        }
      }
      // With no replacement to be had, the first error is the answer, and later calls get "not
      // connected" because the stream stays null.
      return RemoteFailure{RemoteFailure::Kind::Other, first.what()};
    }
  }

  bool alive() const override { return connection_.stream != nullptr; }

  // MLST, not asked of a server known to have no MLSD (whose listings give no identities).
  std::optional<std::string> identity(const std::string& folder) override {
    if (!alive() || session_->mlsd->load() == 2) return std::nullopt;
    try {
      if (auto entry = ftp::mlst_ftp_entry(*connection_.stream, session_->absolute_path(folder))) return entry->unique;
    } catch (const FtpError&) {
    }
    return std::nullopt;
  }

  void release(bool discard) override {
    if (!alive()) return;
    if (discard || !connection_.stream->usable()) {
      drop();
      return;
    }
    session_->pool->checkin(std::move(connection_));
    // Leaves alive() false, so a second release, the destructor's included, does not touch the
    // pool again.
    connection_.stream.reset();
  }

 private:
  Listed list_on(const std::string& path) {
    Listed listed;
    listed.entries = ftp_dir_entries(ftp::list_ftp_dir_entries(*connection_.stream, path, *session_->mlsd, &listed.refused));
    return listed;
  }

  bool still_answers() {
    try {
      connection_.stream->noop();
      return true;
    } catch (const FtpError&) {
      return false;
    }
  }

  // Closed without QUIT, no longer counted as lent.
  void drop() {
    connection_.stream.reset();
    session_->pool->discard_checked_out();
  }

  std::shared_ptr<ActiveFtpSession> session_;
  PooledFtpStream connection_;
};

}  // namespace

// Fills these five fields only; anything else in RemoteAttrs keeps its default.
RemoteAttrs ftp_entry_attrs(const ftp::FtpEntry& entry) {
  RemoteAttrs attrs;
  attrs.is_dir = entry.is_dir;
  attrs.is_symlink = entry.is_symlink;
  attrs.size = entry.size;
  attrs.permissions = entry.permissions;
  attrs.identity = entry.unique;
  return attrs;
}

std::vector<RemoteDirEntry> ftp_dir_entries(std::vector<ftp::FtpEntry> listed) {
  std::vector<RemoteDirEntry> entries;
  entries.reserve(listed.size());
  for (auto& entry : listed) {
    const RemoteAttrs attrs = ftp_entry_attrs(entry);
    entries.push_back({std::move(entry.name), attrs});
  }
  return entries;
}

std::unique_ptr<FolderLister> open_ftp_folder_lister(const std::shared_ptr<ActiveFtpSession>& session) {
  auto connection = session->checkout_or_connect();
  if (!connection) return nullptr;
  return std::make_unique<FtpFolderLister>(session, std::move(*connection));
}

}  // namespace brinvale::fs
