#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "state/dir_watcher.h"
#include "state/external_edit.h"
#include "state/guarded.h"
#include "state/session_map.h"
#include "base/string_hash.h"

namespace brinvale::ssh {
struct ActiveSession;
}
namespace brinvale::fs {
struct ActiveFtpSession;
}

namespace brinvale::state {

// The one state of the process, shared by every command and background task through
// std::shared_ptr<AppState>. Every operation is synchronous, may be called from any thread
// and reports no error. Each field is one lock and what it guards; no operation holds two
// of them at once.
//
// A lock that a failed holder left damaged stays so (see Guarded): on it, questions answer
// false / nothing / an empty list and changes are dropped.
class AppState {
 public:
  static std::shared_ptr<AppState> create();

  AppState();
  ~AppState();
  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;

  // ---- SSH and FTP sessions -------------------------------------------------------------
  // Templates so that they compile only where the session type is complete. remove_*
  // closes the session after the map's lock is released and answers it (null if unknown);
  // add_* replaces, without closing, a session stored under the same id.

  template <typename Session = ssh::ActiveSession>
  std::shared_ptr<Session> get_session(std::string_view id) const {
    return ssh_map<Session>().get(id);
  }
  template <typename Session = ssh::ActiveSession>
  void add_session(std::type_identity_t<std::shared_ptr<Session>> session) {
    ssh_map<Session>().add(std::move(session));
  }
  template <typename Session = ssh::ActiveSession>
  std::shared_ptr<Session> remove_session(std::string_view id) {
    return ssh_map<Session>().remove(id);
  }
  template <typename Session = ssh::ActiveSession>
  std::vector<std::shared_ptr<Session>> session_snapshot() const {
    return ssh_map<Session>().snapshot();
  }

  template <typename Session = fs::ActiveFtpSession>
  std::shared_ptr<Session> get_ftp_session(std::string_view id) const {
    return ftp_map<Session>().get(id);
  }
  template <typename Session = fs::ActiveFtpSession>
  void add_ftp_session(std::type_identity_t<std::shared_ptr<Session>> session) {
    ftp_map<Session>().add(std::move(session));
  }
  template <typename Session = fs::ActiveFtpSession>
  std::shared_ptr<Session> remove_ftp_session(std::string_view id) {
    return ftp_map<Session>().remove(id);
  }
  template <typename Session = fs::ActiveFtpSession>
  std::vector<std::shared_ptr<Session>> ftp_session_snapshot() const {
    return ftp_map<Session>().snapshot();
  }

  // ---- Cancellation ---------------------------------------------------------------------
  // Transfer ids and deletion ids ("del-...") share one set. Cancel-all reaches transfers
  // only: a deletion is cancelled by its own id alone.

  void cancel_transfer(std::string id);
  // True when the id was cancelled, or (for an id not starting with "del-") when cancel-all
  // is on. Allocates nothing.
  bool is_transfer_cancelled(std::string_view id) const;
  bool is_deletion_cancelled(std::string_view id) const;

  // The flag now in place, for a task to poll while it runs. reset_cancel_all puts a new
  // flag in place and leaves this one as it was.
  std::shared_ptr<std::atomic<bool>> cancel_token() const;
  bool is_cancel_all() const;
  void cancel_all_transfers();
  // A fresh false flag, then an empty id set.
  void reset_cancel_all();

  void cancel_search(std::string id);
  bool is_search_cancelled(std::string_view id) const;
  void clear_cancelled_search(std::string_view id);

  // ---- Directory watchers ---------------------------------------------------------------

  // put_dir_watcher and then put_dir_watcher_handle under pairing.id: a displaced handle's
  // running flag is set false, so its task ends.
  void add_dir_watcher(state::DirWatcherPairing pairing, state::ActiveDirWatcherHandle handle);
  std::optional<state::DirWatcherPairing> get_dir_watcher(std::string_view id) const;
  // All records, or those whose session id is exactly this one.
  std::vector<state::DirWatcherPairing> list_dir_watchers(std::optional<std::string_view> session_id) const;
  // Stops the task (if a handle is there) and removes the record, which is answered.
  std::optional<state::DirWatcherPairing> stop_dir_watcher(std::string_view id);
  void stop_all_dir_watchers(std::optional<std::string_view> session_id);
  // status "error" with this text.
  void record_dir_watcher_error(std::string_view id, std::string error);
  // One more file uploaded now: counts it, names it, and clears an earlier error.
  void record_dir_watcher_upload(std::string_view id, std::string file_name);
  // Takes the handle out after setting its running flag false; nothing if none is stored.
  std::optional<state::ActiveDirWatcherHandle> take_dir_watcher_handle(std::string_view id);
  // Stores the record alone, replacing one with the same id.
  void put_dir_watcher(state::DirWatcherPairing pairing);
  // Stores the handle alone under this id. A displaced handle with another running flag is
  // stopped (its flag set false) before it is released.
  void put_dir_watcher_handle(std::string id, state::ActiveDirWatcherHandle handle);

  // ---- External edits -------------------------------------------------------------------

  // Stores the record and then the handle under info.id, each replacing what was there
  // (a displaced handle is released as it is).
  void add_external_edit(state::ExternalEditInfo info, state::ActiveWatcherHandle handle);
  std::optional<state::ExternalEditInfo> get_external_edit(std::string_view id) const;
  std::vector<state::ExternalEditInfo> list_external_edits(std::optional<std::string_view> session_id) const;
  // Clears the active flag, deletes the staging file and the folders made for it, releases
  // the handle, then removes the record and answers it. File-system errors are ignored.
  std::optional<state::ExternalEditInfo> stop_external_edit(std::string_view id);
  // Stops the edits of one session, or all of them; in the second case the staging root
  // in the temporary folder goes too if it is left empty.
  void stop_all_external_edits(std::optional<std::string_view> session_id);
  // Stops all external edits and then all directory watchers: of one session, or of every
  // session when no id is given (which also removes the empty staging root). Runs at the
  // exit event, in exit_app, and when a session ends.
  void stop_edits_and_watchers(std::optional<std::string_view> session_id) {
    stop_all_external_edits(session_id);
    stop_all_dir_watchers(session_id);
  }
  // Sets the status and the error (none clears it); the sync time only when one is given.
  void update_external_edit_status(std::string_view id, std::string status, std::optional<std::string> error,
                                   std::optional<std::uint64_t> synced_at);

 private:
  using CancelFlag = std::shared_ptr<std::atomic<bool>>;

  template <typename Session>
  SessionMap<Session>& ssh_map() {
    static_assert(std::is_same_v<Session, ssh::ActiveSession>, "SSH sessions are ssh::ActiveSession");
    return sessions_;
  }
  template <typename Session>
  const SessionMap<Session>& ssh_map() const {
    static_assert(std::is_same_v<Session, ssh::ActiveSession>, "SSH sessions are ssh::ActiveSession");
    return sessions_;
  }
  template <typename Session>
  SessionMap<Session>& ftp_map() {
    static_assert(std::is_same_v<Session, fs::ActiveFtpSession>, "FTP sessions are fs::ActiveFtpSession");
    return ftp_sessions_;
  }
  template <typename Session>
  const SessionMap<Session>& ftp_map() const {
    static_assert(std::is_same_v<Session, fs::ActiveFtpSession>, "FTP sessions are fs::ActiveFtpSession");
    return ftp_sessions_;
  }

  SessionMap<ssh::ActiveSession> sessions_;
  SessionMap<fs::ActiveFtpSession> ftp_sessions_;
  Guarded<StringSet> cancelled_transfers_;
  Guarded<CancelFlag> cancel_all_flag_;
  Guarded<StringSet> cancelled_searches_;
  Guarded<StringMap<state::ExternalEditInfo>> external_edits_;
  Guarded<StringMap<state::ActiveWatcherHandle>, std::mutex> external_edit_handles_;
  Guarded<StringMap<state::DirWatcherPairing>> dir_watchers_;
  Guarded<StringMap<state::ActiveDirWatcherHandle>, std::mutex> dir_watcher_handles_;
};

}  // namespace brinvale::state
