/*
 * Connects, lists and closes sessions and carries terminal traffic between the page and the SSH
 * sessions. ssh_connect stores a new session in AppState, and the terminal commands find it there
 * again by its id. Input goes in through write_stdin; output comes back as history or through an
 * attached channel, whose reader reports what it has consumed. Disconnecting and listing cover the
 * FTP sessions as well.
 */
#include "commands/ssh.h"

#include <cstdint>
#include <exception>
#include <string_view>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/app_handle.h"
#include "app/json.h"
#include "app/blocking.h"
#include "app/runtime.h"
#include "base/user_error.h"
#include "commands/session_lookup.h"
#include "fs/ftp_session.h"
#include "ssh/ssh_config.h"
#include "ssh/connect_config.h"
#include "ssh/host_key_check.h"
#include "base/utf8.h"
#include "ssh/session.h"
#include "base/uuid.h"
#include "state/app_state.h"

namespace brinvale::commands::ssh {

app::Answer ssh_list_config_hosts(app::Invocation& call) {
  // A read failure answers its own text (a UserError); a failure of the task itself is named.
  auto read = app::on_blocking_pool(call.app.runtime(), [] { return brinvale::ssh::ssh_config::load_user_ssh_config_hosts(); });
  std::vector<brinvale::ssh::ssh_config::SshConfigHostEntry> entries;
  try {
    entries = read.get();
  } catch (const UserError&) {
    throw;
  } catch (const std::exception& e) {
    return app::Answer::error(fmt::format("Failed to read SSH config task: {}", e.what()));
  } catch (...) {
    return app::Answer::error("Failed to read SSH config task: unknown failure");
  }
  app::Json list = app::Json::array();
  for (const auto& entry : entries) list.push_back(entry);
  return app::Answer::value(std::move(list));
}

app::Answer ssh_connect(app::Invocation& call) {
  // brinvale::ssh is spelled out because a plain ssh:: would mean this command namespace.
  auto config = call.args.required<brinvale::ssh::SshConnectConfig>("config");
  // Made before the session exists, since both the session and the callback for its end need it.
  const std::string id = brinvale::random_uuid_v4();
  // When the shell ends, the session's edits and watchers stop (the state may be gone by then).
  std::weak_ptr<state::AppState> weak_state = call.app.state();
  // AppState owns the session, so a strong pointer in a callback that the session keeps would tie
  // the two into a cycle.
  auto session = brinvale::ssh::spawn_ssh_session(call.app, id, config, [weak_state, id] {
    if (auto strong = weak_state.lock()) strong->stop_edits_and_watchers(id);
  });
  call.state.add_session(std::move(session));
  return app::Answer::value(id);
}

app::Answer ssh_disconnect(app::Invocation& call) {
  auto session_id = call.args.required<std::string>("sessionId");
  // A session's edits and watchers stop first; then it leaves its map and is closed.
  call.state.stop_edits_and_watchers(session_id);
  // Both maps are tried without asking which kind of session the id names.
  call.state.remove_ftp_session(session_id);  // closes the FTP session; null for an unknown id
  call.state.remove_session(session_id);
  return app::Answer::null();
}

app::Answer ssh_list_sessions(app::Invocation& call) {
  app::Json rows = app::Json::array();
  for (const auto& session : call.state.session_snapshot()) {
    // A session whose shell has ended may still be in the map; it is left out of the rows.
    if (session->closed->load()) continue;
    rows.push_back(
        brinvale::ssh::SessionInfo{session->id, session->host, session->port, session->username, "sftp"}.to_json());
  }
  for (const auto& session : call.state.ftp_session_snapshot()) {
    // FTP rows carry the same fields; only the last text tells the kinds apart, "ftps" for a
    // secure session and "ftp" otherwise.
    rows.push_back(brinvale::ssh::SessionInfo{session->id, session->host, session->port, session->username,
                                              session->secure ? "ftps" : "ftp"}
                       .to_json());
  }
  return app::Answer::value(std::move(rows));
}

app::Answer ssh_host_key_respond(app::Invocation& call) {
  auto request_id = call.args.required<std::string>("requestId");
  auto accept = call.args.required<bool>("accept");
  return app::Answer::value(brinvale::ssh::resolve_host_key_prompt(request_id, accept));
}

namespace {

// Shared end of both write commands. send_stdin returns an error text or nothing, so an empty
// optional means success.
app::Answer write_stdin(app::Invocation& call, const std::string& session_id, std::vector<std::uint8_t> bytes) {
  // Looks only among the SSH sessions: the id of an open FTP session, "ftp-" and a UUID, is
  // answered as not found.
  auto session = call.state.get_session(session_id);
  if (!session) return session_not_found(session_id);
  if (auto error = session->send_stdin(std::move(bytes))) return app::Answer::error(*error);
  return app::Answer::null();
}

}  // namespace

app::Answer ssh_write_stdin(app::Invocation& call) {
  auto session_id = call.args.required<std::string>("sessionId");
  auto data = call.args.required<std::string>("data");
  // Copies the UTF-8 bytes of the text, not its characters: "é" goes out as the two bytes C3 A9.
  return write_stdin(call, session_id, std::vector<std::uint8_t>(data.begin(), data.end()));
}

app::Answer ssh_write_stdin_bytes(app::Invocation& call) {
  auto session_id = call.args.required<std::string>("sessionId");
  // Takes numbers, so it can carry bytes that are not valid text; [27, 91, 65] goes out as exactly
  // those three bytes.
  auto data = call.args.required<std::vector<std::uint8_t>>("data");
  return write_stdin(call, session_id, std::move(data));
}

app::Answer ssh_resize_pty(app::Invocation& call) {
  auto session_id = call.args.required<std::string>("sessionId");
  auto cols = call.args.required<std::uint32_t>("cols");
  auto rows = call.args.required<std::uint32_t>("rows");
  auto session = call.state.get_session(session_id);
  if (!session) return session_not_found(session_id);
  if (auto error = session->resize_pty(cols, rows)) return app::Answer::error(*error);
  return app::Answer::null();
}

app::Answer ssh_get_history(app::Invocation& call) {
  auto session_id = call.args.required<std::string>("sessionId");
  auto session = call.state.get_session(session_id);
  if (!session) return session_not_found(session_id);
  // Kept in a local because the string_view below only points at these bytes and must not outlive
  // them.
  const auto bytes = session->history_bytes();
  return app::Answer::value(
      brinvale::to_utf8_lossy(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())));
}

app::Answer ssh_attach_stdout(app::Invocation& call) {
  auto session_id = call.args.required<std::string>("sessionId");
  auto channel = call.args.required<app::ChannelRef>("onData");
  auto session = call.state.get_session(session_id);
  if (!session) return session_not_found(session_id);
  // Attaching and fetching the history are one call; done apart, output arriving between the two
  // could be lost or shown twice.
  return app::Answer::bytes(session->attach_stdout_channel(std::move(channel.id)));
}

app::Answer ssh_ack_stdout(app::Invocation& call) {
  auto session_id = call.args.required<std::string>("sessionId");
  auto channel = call.args.required<app::ChannelRef>("onData");
  auto bytes = call.args.required<std::uint64_t>("bytes");
  auto session = call.state.get_session(session_id);
  if (!session) return session_not_found(session_id);
  // The count goes in with the channel's id, since it concerns what that channel has delivered and
  // not the session's whole output.
  session->acknowledge_output(channel.id, bytes);
  return app::Answer::null();
}

}  // namespace brinvale::commands::ssh
