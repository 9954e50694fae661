#pragma once

// An ActiveSession on the private sshd with its I/O thread running, for the SFTP channel
// tests; and what the server's log says about subsystem requests.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "ssh/connection.h"
#include "ssh/session.h"
#include "support/ssh_peers.h"

namespace brinvale::testing {

// `port` reaches the peer another way (0: the peer's own port).
inline std::shared_ptr<ssh::ActiveSession> sftp_peer_session(const SshdPeer& peer, const std::string& id,
                                                             ssh::IoHandlers handlers = {}, std::uint16_t port = 0) {
  using namespace std::chrono_literals;
  auto connection = std::make_shared<ssh::SshConnection>("127.0.0.1", port != 0 ? port : peer.port(), SshdPeer::kUser);
  while (!connection->connect_step(100ms)) {
  }
  if (connection->auth_password(SshdPeer::kUser, SshdPeer::kPassword).outcome != ssh::AuthOutcome::Accepted) {
    return nullptr;
  }
  connection->open_shell("xterm-256color", 80, 24);
  connection->start_io(std::move(handlers));
  auto session = std::make_shared<ssh::ActiveSession>();
  session->id = id;
  session->host = "127.0.0.1";
  session->username = SshdPeer::kUser;
  session->port = peer.port();
  session->connection = connection;
  return session;
}

// How many subsystem requests the server has logged.
inline std::size_t sftp_subsystem_requests(const SshdPeer& peer) {
  const std::string log = peer.log();
  const std::string needle = " req subsystem";
  std::size_t count = 0;
  for (auto at = log.find(needle); at != std::string::npos; at = log.find(needle, at + needle.size())) ++count;
  return count;
}

}  // namespace brinvale::testing
