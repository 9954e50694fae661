/*
 * Builds a profile as JSON for the bridge, builds the text the profile file should then hold, and
 * runs a bridge to compare the two through. A test sends profile_args through ProfileBridge::call
 * and checks the answer, then holds file_text() against profile_file_record. The two builders
 * share their defaults, so a field changed in one must change in the other.
 */
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "support/bridge_process.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace brinvale::testing {

// A profile as the page sends it, with every key given.
inline nlohmann::json profile_args(const std::string& id, const std::string& name = "Web",
                                   std::uint64_t created_at = 1700000000) {
  return {{"id", id},
          {"name", name},
          {"group", nullptr},
          {"protocol", "sftp"},
          {"host", "example.org"},
          {"port", 22},
          {"username", "ann"},
          {"auth_type", "Password"},
          {"key_path", nullptr},
          {"has_saved_secret", false},
          {"default_remote_path", nullptr},
          {"allow_invalid_certs", false},
          {"created_at", created_at}};
}

// The profile file's text for one record as profile_args gives it.
inline std::string profile_file_record(const std::string& id, bool has_saved_secret,
                                       const std::string& name = "Web", std::uint64_t created_at = 1700000000) {
  // Key order, indentation and line ends count, because tests compare the whole file as one string
  // and add the surrounding brackets themselves. Id and name go in unescaped, so pass none that
  // JSON would have to escape.
  return "  {\n"
         "    \"id\": \"" + id + "\",\n"
         "    \"name\": \"" + name + "\",\n"
         "    \"group\": null,\n"
         "    \"protocol\": \"sftp\",\n"
         "    \"host\": \"example.org\",\n"
         "    \"port\": 22,\n"
         "    \"username\": \"ann\",\n"
         "    \"auth_type\": \"Password\",\n"
         "    \"key_path\": null,\n"
         "    \"has_saved_secret\": " + (has_saved_secret ? "true" : "false") + ",\n"
         "    \"default_remote_path\": null,\n"
         "    \"allow_invalid_certs\": false,\n"
         "    \"created_at\": " + std::to_string(created_at) + "\n"
         "  }";
}

inline mode_t mode_of(const std::filesystem::path& path) {
  struct stat status {};
  // The mask drops the file type and keeps the permission, setuid, setgid and sticky bits. A
  // failed stat gives 0, the same as a file of mode 000.
  return ::stat(path.c_str(), &status) == 0 ? (status.st_mode & 07777) : 0;
}

// A bridge with its own home; `bus` is what DBUS_SESSION_BUS_ADDRESS says to it.
class ProfileBridge {
 public:
  explicit ProfileBridge(const std::string& bus = {})
      : bus_("DBUS_SESSION_BUS_ADDRESS", bus.empty() ? "unix:path=" + (home_.path() / "no-bus").string() : bus) {}

  // Takes a fresh id for each request and strips it from the answer, so tests can compare whole
  // answers without counting calls.
  nlohmann::json call(const std::string& cmd, const nlohmann::json& args = nlohmann::json::object()) {
    auto answer = bridge_.call(++id_, cmd, args);
    answer.erase("id");
    return answer;
  }

  const std::filesystem::path& home() const { return home_.path(); }
  std::filesystem::path data_dir() const { return home_.path() / "data" / "com.brinvale.desktop"; }
  std::filesystem::path file() const { return data_dir() / "saved_connections.json"; }
  std::string file_text() const { return file_contents(file()); }
  BridgeProcess& bridge() { return bridge_; }

 private:
  // Order matters: bus_ reads home_ when it is built, and both must exist before bridge_ starts.
  // Destruction runs the other way, bridge first and folder last.
  TempDir home_{"profiles-home"};
  ScopedEnv bus_;
  BridgeProcess bridge_{home_.path()};
  int id_ = 0;
};

}  // namespace brinvale::testing
