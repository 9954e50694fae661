/*
 * Decides whether a connect attempt may go on with the key its server presented. check_server_key
 * asks the store first; for an unknown or changed key it emits a prompt event and blocks until
 * resolve_host_key_prompt, called from another thread with the same request id, delivers the
 * answer. The two threads meet in a process-wide table of slots: the table's mutex guards the map,
 * and each slot's own mutex guards its answer. A refusal leaves its text in the failure string,
 * which take_failure empties.
 */
#include "ssh/host_key_check.h"

#include <condition_variable>
#include <map>
#include <stdexcept>
#include <utility>

#include <fmt/format.h>

#include "app/app_handle.h"
#include "app/logging/log.h"
#include "ssh/known_hosts_store.h"
#include "base/uuid.h"
#include "app/json.h"

namespace brinvale::ssh {
namespace {

constexpr const char* kTarget = "ssh::client";

// The receiving side of one prompt: one boolean, delivered at most once.
struct PromptSlot {
  std::mutex mutex;
  std::condition_variable answered;
  std::optional<bool> answer;
  // Turned false under the mutex when the wait ends, so an answer that comes too late is reported
  // as not delivered.
  bool receiver_waiting = true;
};

struct PendingPrompts {
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<PromptSlot>> slots;
};

PendingPrompts& pending() {
  // Allocated and not deleted, so a thread still inside a prompt while static objects are
  // destroyed finds the table valid.
  static PendingPrompts* table = new PendingPrompts;  // lives as long as the process
  return *table;
}

// Looks up and erases under one lock, so of two answers to the same id only one gets the slot. The
// shared pointer keeps the slot alive for whichever side still holds it.
std::shared_ptr<PromptSlot> take_slot(const std::string& request_id) {
  auto& table = pending();
  std::lock_guard lock(table.mutex);
  auto it = table.slots.find(request_id);
  if (it == table.slots.end()) return nullptr;
  auto slot = std::move(it->second);
  table.slots.erase(it);
  return slot;
}

class TrustedHostFile final : public HostKeyStore {
 public:
  HostKeyStatus check(const std::string& id, const HostKeyIdentity& key) override {
    return known_hosts::check(id, key.algorithm, key.fingerprint);
  }
  void trust(const std::string& id, const HostKeyIdentity& key) override {
    known_hosts::trust(id, key.algorithm, key.fingerprint);
  }
};

}  // namespace

app::Json HostKeyPrompt::to_json() const {
  app::Json out;
  out["request_id"] = request_id;
  out["host"] = host;
  out["port"] = port;
  out["algorithm"] = algorithm;
  out["fingerprint"] = fingerprint;
  out["status"] = status;
  out["old_fingerprint"] = app::value_or_null(old_fingerprint);
  return out;
}

HostKeyStore& trusted_host_file() {
  static TrustedHostFile store;
  return store;
}

bool resolve_host_key_prompt(const std::string& request_id, bool accept) {
  auto slot = take_slot(request_id);
  if (!slot) return false;
  std::lock_guard lock(slot->mutex);
  // The slot may have been taken from the table just before the wait timed out; receiver_waiting
  // is then false and the answer is dropped.
  if (!slot->receiver_waiting || slot->answer) return false;
  slot->answer = accept;
  slot->answered.notify_all();
  return true;
}

SshClientHandler::SshClientHandler(app::AppHandle& app, std::string host, std::uint16_t port, HostKeyStore& store)
    : app_(app),
      host_(std::move(host)),
      prompt_pending_(std::make_shared<std::atomic<bool>>(false)),
      failure_mutex_(std::make_shared<std::mutex>()),
      failure_(std::make_shared<std::optional<std::string>>()),
      port_(port),
      store_(store) {}

void SshClientHandler::fail(std::string message) {
  std::lock_guard lock(*failure_mutex_);
  *failure_ = std::move(message);
}

std::optional<std::string> SshClientHandler::take_failure() {
  std::lock_guard lock(*failure_mutex_);
  return std::exchange(*failure_, std::nullopt);
}

bool SshClientHandler::check_server_key(const HostKeyIdentity& key) {
  const std::string id = host_id(host_, port_);
  HostKeyStatus status;
  try {
    status = store_.check(id, key);
  } catch (const std::exception& e) {
    app::logging::error(kTarget, "Host key store unavailable for {}: {}", id, e.what());
    // The store's own texts may already carry the prefix.
    std::string text = e.what();
    constexpr std::string_view prefix = "Could not verify host key: ";
    fail(text.starts_with(prefix) ? text : fmt::format("Could not verify host key: {}", text));
    return false;
  }
  if (status.kind == HostKeyStatus::Kind::Trusted) return true;

  const bool changed = status.kind == HostKeyStatus::Kind::Changed;
  const std::string status_text = changed ? "changed" : "unknown";
  app::logging::warn(kTarget, "Host key {} for {} ({} {})", status_text, id, key.algorithm, key.fingerprint);
  HostKeyPrompt prompt{random_uuid_v4(), host_, port_, key.algorithm, key.fingerprint, status_text, std::nullopt};
  if (changed) prompt.old_fingerprint = status.stored_fingerprint;

  if (ask_user(prompt)) {
    try {
      // A failed write is only logged: the user has accepted the key, so this connection goes on
      // even if the key was not stored.
      store_.trust(id, key);
    } catch (const std::exception& e) {
      app::logging::error(kTarget, "Failed to persist trusted host key for {}: {}", id, e.what());
    }
    return true;
  }
  fail(changed ? "Host key verification failed: the server's key has changed and was not accepted."
               : "Host key verification failed: the server's key was not accepted.");
  return false;
}

bool SshClientHandler::ask_user(const HostKeyPrompt& prompt) {
  auto slot = std::make_shared<PromptSlot>();
  {
    auto& table = pending();
    std::lock_guard lock(table.mutex);
    // The slot must be in the table before the event goes out, or a quick answer would find no
    // such id.
    table.slots[prompt.request_id] = slot;
  }
  try {
    app_.emit("ssh:host_key_prompt", prompt.to_json());
  } catch (const std::exception&) {
    // Without the event no one can answer, so the slot is withdrawn and the prompt counts as
    // refused.
    take_slot(prompt.request_id);
    return false;
  }
  prompt_pending_->store(true);
  std::optional<bool> answer;
  {
    std::unique_lock lock(slot->mutex);
    // The predicate covers spurious wake-ups and an answer that arrived before the wait began.
    // After 120 seconds without one, answer stays empty and value_or(false) below refuses the key.
    slot->answered.wait_for(lock, kAnswerLimit, [&] { return slot->answer.has_value(); });
    answer = slot->answer;
    slot->receiver_waiting = false;
  }
  prompt_pending_->store(false);
  // Removes the slot after a timeout; after an answer it is already gone and this does nothing.
  take_slot(prompt.request_id);
  return answer.value_or(false);
}

}  // namespace brinvale::ssh
