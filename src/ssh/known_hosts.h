#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/text_error.h"
#include "base/user_error.h"

// The document of trusted host keys kept in "known_hosts.json": its contents in memory,
// the verdict on a presented key, and its file format. The program's own format; it has
// nothing to do with OpenSSH's known_hosts file.
namespace brinvale::ssh {

// One trusted key of a host.
struct HostKeyEntry {
  std::string algorithm;    // e.g. "ssh-ed25519"
  std::string fingerprint;  // "SHA256:" followed by 43 unpadded Base64 characters
  bool operator==(const HostKeyEntry&) const = default;
};

// The verdict on a presented key.
struct HostKeyStatus {
  enum class Kind { Trusted, Unknown, Changed };
  Kind kind = Kind::Unknown;
  std::string stored_fingerprint;  // only for Changed: the fingerprint on record

  static HostKeyStatus trusted() { return {Kind::Trusted, {}}; }
  static HostKeyStatus unknown() { return {Kind::Unknown, {}}; }
  static HostKeyStatus changed(std::string stored) { return {Kind::Changed, std::move(stored)}; }
  bool operator==(const HostKeyStatus&) const = default;
};

// A trusted-host file that exists but cannot be read or is not a valid document. The
// message names the file and the problem.
class DamagedKnownHostsFile : public TextError {
 public:
  using TextError::TextError;
};

// A failure to write the document; the message is the full error text.
class KnownHostsWriteError : public UserError {
 public:
  using UserError::UserError;
};

// "{host}:{port}" with the host trimmed of white space and lower-cased (ASCII).
std::string host_id(std::string_view host, std::uint16_t port);

class KnownHosts {
 public:
  // Trusted keys per host id; std::map keeps the ids in byte-wise order.
  std::map<std::string, std::vector<HostKeyEntry>> hosts;

  // The verdict by the first stored entry of the same algorithm (exact comparisons).
  HostKeyStatus evaluate(std::string_view id, std::string_view algorithm, std::string_view fingerprint) const;

  // Drops the host's entries of this algorithm and appends the new one at the end.
  void trust(const std::string& id, const std::string& algorithm, const std::string& fingerprint);

  // The document as it is written to the file: two-blank indentation, no final newline.
  // Throws KnownHostsWriteError ("Failed to serialize known hosts: {}").
  std::string serialize() const;

  // Parses a file's text. Members with other names are ignored. Throws
  // DamagedKnownHostsFile when the text is not UTF-8 or not a valid document.
  static KnownHosts parse(std::string_view text);

  // Reads the file: a missing file is an empty document. Throws DamagedKnownHostsFile
  // when the file exists but cannot be read or parsed.
  static KnownHosts load_from(const std::filesystem::path& path);

  // Writes the document to a new hidden file of its own beside the path, then renames it
  // over the path (app::replace_file_atomically: the new file is never written through a
  // link, nor shared with another writer). Throws KnownHostsWriteError: "Failed to serialize
  // known hosts: {}", "Failed to write known hosts: {}" or "Failed to persist known hosts:
  // {}"; the file at the path is left as it was and the new file removed.
  void save_to(const std::filesystem::path& path) const;
};

}  // namespace brinvale::ssh
