#include "app/paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace brinvale::app {
namespace {

const char* non_empty_env(const char* name) {
  const char* value = std::getenv(name);
  return (value != nullptr && *value != '\0') ? value : nullptr;
}

}  // namespace

std::filesystem::path home_dir() {
  if (const char* home = non_empty_env("HOME")) return home;
  // getpwuid_r, not getpwuid: commands ask for the home folder from many threads at once.
  passwd entry{};
  passwd* found = nullptr;
  std::vector<char> buffer(16384);
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr) {
    return found->pw_dir;
  }
  return "/";
}

std::filesystem::path app_data_dir() {
  // XDG says a relative value is invalid and must be ignored.
  if (const char* data_home = non_empty_env("XDG_DATA_HOME"); data_home && data_home[0] == '/') {
    return std::filesystem::path(data_home) / kIdentifier;
  }
  return home_dir() / ".local" / "share" / kIdentifier;
}

std::filesystem::path ensure_app_data_dir() {
  auto dir = app_data_dir();
  std::filesystem::create_directories(dir);
  return dir;
}

std::filesystem::path log_dir() { return app_data_dir() / "logs"; }

std::filesystem::path temp_dir() {
  if (const char* tmp = non_empty_env("TMPDIR")) return tmp;
  return "/tmp";
}

}  // namespace brinvale::app
