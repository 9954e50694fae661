/*
 * Puts sshd, vsftpd and pyftpdlib behind one class, so that a remote test differs only by its
 * PeerKind. The constructor starts one server and fills just the pointer that belongs to the kind;
 * the other methods choose by that pointer or by is_ftp(). A test calls prepare_home() before its
 * bridge starts, then connect(), and turns local paths into the server's with server_path(). The
 * expected() functions supply the texts that differ between protocols, and throw when there is
 * none.
 */
#include "support/remote_peer.h"

#include <stdexcept>

#include "support/ssh_bridge.h"

namespace brinvale::testing {
namespace {

// The protocols' own words for the same failures.
const std::map<std::string_view, PeerTexts>& protocol_texts() {
  // The keys are views, so they must be literals or other text that outlives the map. Pyftpd has
  // no entries, so expected() throws for it with either key.
  static const std::map<std::string_view, PeerTexts> texts = {
      {"permission denied",
       {{PeerKind::Sshd, "SFTP status 3 (Permission denied)"},
        {PeerKind::VsftpdPlain, "[550] Permission denied."},
        {PeerKind::VsftpdTls, "[550] Permission denied."}}},
      // The start of a refused file deletion's text ("{path}": the path asked for).
      {"file removal refused",
       {{PeerKind::Sshd, "Failed to remove remote file '{path}': "},
        {PeerKind::VsftpdPlain, "Failed to delete file: "},
        {PeerKind::VsftpdTls, "Failed to delete file: "}}},
  };
  return texts;
}

}  // namespace

const std::vector<PeerKind>& all_peers() {
  static const std::vector<PeerKind> kinds = {PeerKind::Sshd, PeerKind::VsftpdPlain, PeerKind::VsftpdTls,
                                              PeerKind::Pyftpd};
  return kinds;
}

std::string peer_name(PeerKind kind) {
  // No default case, so that a compiler can warn when a new kind is not handled. The names become
  // part of test names, where GoogleTest takes only letters, digits and underscores.
  switch (kind) {
    case PeerKind::Sshd:
      return "Sshd";
    case PeerKind::VsftpdPlain:
      return "VsftpdPlain";
    case PeerKind::VsftpdTls:
      return "VsftpdTls";
    case PeerKind::Pyftpd:
      return "Pyftpd";
  }
  return "Unknown";
}

std::string peer_unavailable(PeerKind kind) {
  switch (kind) {
    case PeerKind::Sshd:
      return ssh_peers_available() ? std::string() : std::string("needs root and OpenSSH");
    case PeerKind::VsftpdPlain:
    case PeerKind::VsftpdTls:
    case PeerKind::Pyftpd:
      return ftp_peers_unavailable();
  }
  return "unknown peer";
}

// Each case returns, so the throw at the end is reached only by a value outside the enum.
RemotePeer::RemotePeer(PeerKind kind, const PeerOptions& options) : kind_(kind), root_(options.root) {
  switch (kind) {
    case PeerKind::Sshd: {
      std::vector<std::string> config = options.sshd_config;
      if (!root_.empty()) config.push_back("ChrootDirectory " + root_.string());
      sshd_ = std::make_unique<SshdPeer>(config);
      return;
    }
    case PeerKind::VsftpdPlain:
    case PeerKind::VsftpdTls:
      // Plain and TLS run the same server; the difference is the "secure" flag in
      // connect_arguments(). vsftpd refuses a session whose chroot is writable unless
      // allow_writeable_chroot is set.
      vsftpd_ = root_.empty() ? std::make_unique<VsftpdPeer>()
                              : std::make_unique<VsftpdPeer>(std::vector<std::string>{
                                    "chroot_local_user=YES", "allow_writeable_chroot=YES",
                                    "local_root=" + root_.string()});
      return;
    case PeerKind::Pyftpd:
      pyftpd_ = std::make_unique<PyftpdPeer>(root_.empty() ? std::filesystem::path("/") : root_);
      return;
  }
  throw std::invalid_argument("unknown peer");
}

RemotePeer::~RemotePeer() = default;

void RemotePeer::prepare_home(const std::filesystem::path& home) const {
  // Does nothing for the FTP kinds: VsftpdTls has its certificate accepted through
  // "allowInvalidCerts" instead.
  if (sshd_) trust_in_store(home, *sshd_, sshd_->host_key_fingerprint());
}

std::string RemotePeer::connect_command() const { return is_ftp() ? "ftp_connect" : "ssh_connect"; }

nlohmann::json RemotePeer::connect_arguments() const {
  if (!is_ftp()) return connect_args(*sshd_, password_auth());
  const bool secure = kind_ == PeerKind::VsftpdTls;
  const std::uint16_t port = vsftpd_ ? vsftpd_->port() : pyftpd_->port();
  return {{"host", "127.0.0.1"},          {"port", port},         {"username", SshdPeer::kUser},
          {"password", SshdPeer::kPassword}, {"secure", secure}, {"allowInvalidCerts", secure}};
}

std::string RemotePeer::disconnect_command() const { return "ssh_disconnect"; }

std::string RemotePeer::connect(BridgeProcess& bridge, int id) const {
  return session_of(call_collecting(bridge, id, connect_command(), connect_arguments()).answer);
}

std::string RemotePeer::session_of(const nlohmann::json& answer) {
  // An answer without "ok", or with one that is not a string, gives the empty id. contains() must
  // come first, because reading a missing key of a const JSON value is undefined.
  return answer.contains("ok") && answer["ok"].is_string() ? answer["ok"].get<std::string>() : std::string();
}

// A server that serves the whole disk names its items by their own paths; one locked into a
// root by their paths below it.
std::string RemotePeer::server_path(const std::filesystem::path& local) const {
  if (root_.empty()) return local.string();
  // Compares the paths as text, without following links. With root /tmp/r, /tmp/r/a/b gives "a/b"
  // and so "/a/b", the root itself gives "." and so "/", and /tmp/x gives "../x", which is
  // refused. The result is empty when only one of the two paths is absolute.
  const std::filesystem::path below = local.lexically_relative(root_);
  if (below.empty() || below.string().starts_with("..")) {
    throw std::invalid_argument(local.string() + " is not below the server's root " + root_.string());
  }
  return below == "." ? std::string("/") : "/" + below.string();
}

std::filesystem::path RemotePeer::login_folder() const {
  if (root_.empty()) throw std::logic_error("a server serving the whole disk has no login folder of the tests");
  // Only puts the path together; nothing here creates the folder.
  return sshd_ ? root_ / "home" / SshdPeer::kUser : root_;
}

std::string expected(PeerKind kind, std::string_view key) {
  const auto found = protocol_texts().find(key);
  if (found == protocol_texts().end()) throw std::invalid_argument("no peer text named " + std::string(key));
  return expected(kind, found->second);
}

// For Sshd, "file removal refused" with /a/b gives "Failed to remove remote file '/a/b': ". The
// vsftpd texts hold no "{path}" and come back unchanged.
std::string expected(PeerKind kind, std::string_view key, const std::string& path) {
  std::string text = expected(kind, key);
  // 6 is the length of "{path}"; just the first one is replaced.
  if (const auto at = text.find("{path}"); at != std::string::npos) text.replace(at, 6, path);
  return text;
}

std::string expected(PeerKind kind, const PeerTexts& texts) {
  const auto found = texts.find(kind);
  // Throwing makes a missing text fail the test by the peer's name, where an empty one could pass
  // as a match.
  if (found == texts.end()) throw std::invalid_argument("no text for the peer " + peer_name(kind));
  return found->second;
}

}  // namespace brinvale::testing
