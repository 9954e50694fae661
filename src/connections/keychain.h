#pragma once

// The credential store of saved-connection secrets: items addressed by the service
// "brinvale" and the profile id as account (unchanged). On Linux it is the desktop's Secret
// Service; nothing else in the program knows which store serves.
//
// Every operation opens the store afresh, makes one request and lets go; none waits longer
// than a few seconds (a store that does not answer, or one that would need to prompt the
// user, fails). Failures throw OperationError with the text to answer: "Keyring error:
// {}" when the store cannot be reached, else "Failed to read secret: {}", "Failed to store
// secret: {}" or "Failed to delete secret: {}", each with the store's own reason.
#include <optional>
#include <string>

namespace brinvale::connections::keychain {

inline constexpr const char* kService = "brinvale";

// The stored secret, or nullopt when the store holds none for the id.
std::optional<std::string> get_secret(const std::string& id);
// Stores the secret unchanged, replacing an earlier one for the id.
void set_secret(const std::string& id, const std::string& secret);
// Removes the id's secret; an id without one succeeds.
void delete_secret(const std::string& id);

}  // namespace brinvale::connections::keychain
