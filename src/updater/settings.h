#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace brinvale::updater {

// Where updates come from, fixed when the program is built (CMake settings
// BRINVALE_UPDATE_*); no user setting changes them.
struct UpdateSettings {
  // The update service: an HTTPS address whose path is "/update".
  std::string base_url;
  // The product's web domain: it, "www." before it and any sub-domain are allowed hosts.
  std::string web_domain;
  // Further hosts allowed exactly (the code-hosting site and its release-file hosts).
  std::vector<std::string> exact_hosts;
  // A file of trusted certificate authorities (PEM) in place of the system's; empty for the system's.
  std::string ca_file;
  // The Ed25519 public key (PEM) that update packages are signed with; empty when the build has none,
  // and then no package passes the check.
  std::string signing_public_key;
  // How long one update check may take, its body included.
  std::chrono::milliseconds check_time_limit = std::chrono::seconds(15);
};

// The build's settings. The test program links its own definition pointing at its loopback server.
const UpdateSettings& update_settings();

}  // namespace brinvale::updater
