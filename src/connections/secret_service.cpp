// The credential store on Linux: the desktop's Secret Service over the session bus, through
// libsecret. The only file that includes libsecret.
#include <libsecret/secret.h>

#include <chrono>
#include <memory>
#include <condition_variable>
#include <mutex>
#include <string_view>
#include <thread>

#include <fmt/format.h>

#include "base/operation_error.h"
#include "connections/keychain.h"

namespace brinvale::connections::keychain {
namespace {

// The longest one operation waits, connecting included. A store that would show an unlock
// prompt, or does not answer at all, fails after it instead of holding the caller.
constexpr std::chrono::seconds kTimeLimit{4};
constexpr std::string_view kTimedOut = "the Secret Service did not answer within 4 seconds";

const SecretSchema* schema() {
  static const SecretSchema value = [] {
    SecretSchema s{};
    s.name = "com.brinvale.desktop.Secret";
    s.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
    s.attributes[0].name = "service";
    s.attributes[0].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
    s.attributes[1].name = "account";
    s.attributes[1].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
    return s;
  }();
  return &value;
}

// Cancels the operation's GCancellable when the time limit passes first.
class Deadline {
 public:
  Deadline() : cancellable_(g_cancellable_new()), watcher_([this] { watch(); }) {}
  ~Deadline() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    wake_.notify_one();
    watcher_.join();
    g_object_unref(cancellable_);
  }
  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;

  GCancellable* cancellable() const { return cancellable_; }

 private:
  void watch() {
    std::unique_lock lock(mutex_);
    if (!wake_.wait_for(lock, kTimeLimit, [this] { return done_; })) g_cancellable_cancel(cancellable_);
  }

  GCancellable* cancellable_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool done_ = false;
  std::thread watcher_;  // last: starts once the rest is ready
};

// The store's reason for a failed call, and frees the error.
std::string reason(GError* error, const Deadline& deadline) {
  std::string text = g_cancellable_is_cancelled(deadline.cancellable()) ? std::string(kTimedOut)
                     : error != nullptr                                  ? std::string(error->message)
                                                                         : std::string("unknown error");
  if (error != nullptr) g_error_free(error);
  return text;
}

// One open connection to the Secret Service for one request.
class Entry {
 public:
  explicit Entry(const std::string& account) {
    g_hash_table_insert(attributes_.get(), const_cast<char*>("service"), const_cast<char*>(kService));
    g_hash_table_insert(attributes_.get(), const_cast<char*>("account"), const_cast<char*>(account.c_str()));
    GError* error = nullptr;
    // The bus connection is shared by the process: its loss must not end the program, which
    // is what the shared connection does by default.
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, cancellable(), &error);
    if (bus == nullptr) fail_to_open(error);
    g_dbus_connection_set_exit_on_close(bus, FALSE);
    g_object_unref(bus);
    service_.reset(
        secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION, cancellable(), &error));
    if (!service_) fail_to_open(error);
  }

  SecretService* service() const { return service_.get(); }
  GHashTable* attributes() const { return attributes_.get(); }
  GCancellable* cancellable() const { return deadline_.cancellable(); }
  const Deadline& deadline() const { return deadline_; }

 private:
  [[noreturn]] void fail_to_open(GError* error) {
    throw OperationError(fmt::format("Keyring error: {}", reason(error, deadline_)));
  }

  Deadline deadline_;
  std::unique_ptr<GHashTable, void (*)(GHashTable*)> attributes_{g_hash_table_new(g_str_hash, g_str_equal),
                                                                 &g_hash_table_unref};
  std::unique_ptr<SecretService, void (*)(gpointer)> service_{nullptr, &g_object_unref};
};

}  // namespace

std::optional<std::string> get_secret(const std::string& id) {
  Entry entry(id);
  GError* error = nullptr;
  SecretValue* value =
      secret_service_lookup_sync(entry.service(), schema(), entry.attributes(), entry.cancellable(), &error);
  if (error != nullptr || g_cancellable_is_cancelled(entry.cancellable())) {
    if (value != nullptr) secret_value_unref(value);
    throw OperationError(fmt::format("Failed to read secret: {}", reason(error, entry.deadline())));
  }
  if (value == nullptr) return std::nullopt;
  gsize length = 0;
  const gchar* bytes = secret_value_get(value, &length);
  std::string secret(bytes, length);
  secret_value_unref(value);
  return secret;
}

void set_secret(const std::string& id, const std::string& secret) {
  Entry entry(id);
  SecretValue* value = secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
  const std::string label = fmt::format("Brinvale saved connection {}", id);
  GError* error = nullptr;
  const gboolean stored = secret_service_store_sync(entry.service(), schema(), entry.attributes(),
                                                    SECRET_COLLECTION_DEFAULT, label.c_str(), value,
                                                    entry.cancellable(), &error);
  secret_value_unref(value);
  if (!stored || error != nullptr) {
    throw OperationError(fmt::format("Failed to store secret: {}", reason(error, entry.deadline())));
  }
}

void delete_secret(const std::string& id) {
  Entry entry(id);
  GError* error = nullptr;
  // FALSE without an error: there was nothing to delete, which is what was asked.
  secret_service_clear_sync(entry.service(), schema(), entry.attributes(), entry.cancellable(), &error);
  if (error != nullptr) {
    throw OperationError(fmt::format("Failed to delete secret: {}", reason(error, entry.deadline())));
  }
}

}  // namespace brinvale::connections::keychain
