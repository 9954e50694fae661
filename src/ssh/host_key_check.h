#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/json.h"
#include "ssh/known_hosts.h"

namespace brinvale::app {
class AppHandle;
}

// Host-key verification of one connect attempt: the verdict of the trusted-host store, the
// "ssh:host_key_prompt" event for an unknown or changed key, and the process-wide table of
// prompts that wait for the user's answer (ssh_host_key_respond).
namespace brinvale::ssh {

// A server key as the store knows it: "ssh-ed25519", "SHA256:<43 Base64 characters>".
struct HostKeyIdentity {
  std::string algorithm;
  std::string fingerprint;
};

// The payload of "ssh:host_key_prompt".
struct HostKeyPrompt {
  std::string request_id;
  std::string host;
  std::uint16_t port = 0;
  std::string algorithm;
  std::string fingerprint;
  std::string status;  // "unknown" or "changed"
  std::optional<std::string> old_fingerprint;

  app::Json to_json() const;
};

// The store as verification uses it; the default is the trusted-host file.
struct HostKeyStore {
  virtual ~HostKeyStore() = default;
  // Throws std::runtime_error with the store's error text.
  virtual HostKeyStatus check(const std::string& id, const HostKeyIdentity& key) = 0;
  virtual void trust(const std::string& id, const HostKeyIdentity& key) = 0;
};
HostKeyStore& trusted_host_file();

// Answers a waiting prompt: true when a waiting attempt received the answer, false when the
// id is unknown, was answered already or its wait has ended.
bool resolve_host_key_prompt(const std::string& request_id, bool accept);

// The library-facing side of one connect attempt. The connect flow keeps its own handles
// to `prompt_pending` (true exactly while a prompt of this attempt waits; the connect
// budget stands still meanwhile) and `failure` (the last failure text the handler wrote).
class SshClientHandler {
 public:
  SshClientHandler(app::AppHandle& app, std::string host, std::uint16_t port, HostKeyStore& store = trusted_host_file());

  // Decides on the server's key: true to go on with the connection. Every false leaves its
  // reason in `failure` first. Blocks while the user is asked (at most the answer limit).
  bool check_server_key(const HostKeyIdentity& key);

  void fail(std::string message);
  // Takes the recorded failure text out, leaving none.
  std::optional<std::string> take_failure();

  const std::shared_ptr<std::atomic<bool>>& prompt_pending() const { return prompt_pending_; }

  static constexpr std::chrono::seconds kAnswerLimit{120};

 private:
  bool ask_user(const HostKeyPrompt& prompt);

  app::AppHandle& app_;
  std::string host_;
  std::shared_ptr<std::atomic<bool>> prompt_pending_;
  std::shared_ptr<std::mutex> failure_mutex_;
  std::shared_ptr<std::optional<std::string>> failure_;
  std::uint16_t port_;
  HostKeyStore& store_;
};

}  // namespace brinvale::ssh
