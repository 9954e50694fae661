#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/text_error.h"

// A small client of the SSH agent protocol over the Unix socket named by SSH_AUTH_SOCK,
// and a one-identity view of it for authenticating with one agent key at a time.
namespace brinvale::ssh {

class AgentError : public TextError {
 public:
  using TextError::TextError;
};

struct AgentIdentity {
  std::string blob;     // the public key (or certificate) in SSH wire encoding
  std::string comment;

  // The type name at the head of the blob, e.g. "ssh-ed25519" or "ssh-rsa-cert-v01@openssh.com".
  std::string type_name() const;
  bool is_certificate() const;
  // The algorithm of the key itself (inside a certificate: of the certified key).
  std::string key_algorithm() const;
  bool is_rsa() const { return key_algorithm() == "ssh-rsa"; }
};

class AgentClient {
 public:
  // Connects to the agent named by SSH_AUTH_SOCK. Throws AgentError naming the cause.
  static AgentClient connect_from_env();
  AgentClient(AgentClient&& other) noexcept;
  AgentClient& operator=(AgentClient&&) = delete;
  ~AgentClient();

  // The agent's identities in its order. Throws AgentError.
  std::vector<AgentIdentity> list_identities();

  // Sends one message (type byte and payload, without the length) and answers the reply
  // the same way. Throws AgentError.
  std::string transact(const std::string& message);

 private:
  explicit AgentClient(int fd) : fd_(fd) {}
  int fd_ = -1;
  std::mutex mutex_;
};

// An agent of its own on one end of a socket pair: it lists only the selected identity and
// passes sign requests for it on to the real agent; everything else is refused.
class SingleIdentityAgent {
 public:
  explicit SingleIdentityAgent(AgentClient& upstream);
  ~SingleIdentityAgent();
  SingleIdentityAgent(const SingleIdentityAgent&) = delete;
  SingleIdentityAgent& operator=(const SingleIdentityAgent&) = delete;

  // The other end of the pair, for the SSH library; its ownership passes to the caller.
  int take_client_fd();
  void select(const AgentIdentity& identity);

 private:
  void serve();
  std::string answer(const std::string& request);

  AgentClient& upstream_;
  int own_fd_ = -1;
  int client_fd_ = -1;
  int stop_pipe_[2] = {-1, -1};
  std::mutex mutex_;
  std::optional<AgentIdentity> selected_;
  std::thread thread_;
};

}  // namespace brinvale::ssh
