#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace brinvale::testing {

// A private session bus with a Secret Service on it (gnome-keyring's secrets component,
// its login keyring made and unlocked, or with `unlocked` false none, so that storing needs
// a prompt), kept in `folder`. Both processes end with the object.
// Point DBUS_SESSION_BUS_ADDRESS at address() before starting a bridge that should use it.
class SecretServicePeer {
 public:
  explicit SecretServicePeer(const std::filesystem::path& folder, bool unlocked = true);
  ~SecretServicePeer();
  SecretServicePeer(const SecretServicePeer&) = delete;
  SecretServicePeer& operator=(const SecretServicePeer&) = delete;

  const std::string& address() const { return address_; }

 private:
  void stop();

  pid_t bus_pid_ = -1;
  pid_t keyring_pid_ = -1;
  std::string address_;
};

}  // namespace brinvale::testing
