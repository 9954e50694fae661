#pragma once

#include <stdexcept>
#include <string_view>

#include "ssh/host_key_check.h"

namespace brinvale::ssh {

// The identity of a public key from its SSH wire encoding: the algorithm name and the
// OpenSSH SHA-256 fingerprint. An OpenSSH certificate counts as the key inside it: its
// plain key's name and the fingerprint of that key's own encoding. Throws
// std::invalid_argument for a blob that cannot be read.
HostKeyIdentity identity_from_blob(std::string_view blob);

}  // namespace brinvale::ssh
