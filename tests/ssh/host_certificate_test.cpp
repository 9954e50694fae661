// A host certificate counts as the key it carries: the key's own name and fingerprint.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "app/base64.h"
#include "ssh/host_key_identity.h"
#include "support/run_process.h"
#include "support/ssh_bridge.h"

namespace brinvale {
namespace {

using nlohmann::json;
using namespace testing;

// The wire encoding of an OpenSSH public key or certificate file ("type base64 comment").
std::string blob_of(const std::filesystem::path& file) {
  // The type word is read only to step past it; the blob comes from the second word.
  std::ifstream in(file);
  std::string type, base64;
  in >> type >> base64;
  // Text that does not decode becomes an empty blob instead of an error here.
  auto bytes = app::base64_decode(base64);
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

std::string keygen_fingerprint(const std::filesystem::path& pub) {
  // ssh-keygen -l prints the bit count, then the fingerprint, so the second word is the one to
  // keep.
  std::istringstream words(run_checked({"/usr/bin/ssh-keygen", "-lf", pub.string()}).out);
  std::string bits, fingerprint;
  words >> bits >> fingerprint;
  return fingerprint;
}

TEST(HostCertificate, IsKnownByTheKeyInsideIt) {
  if (::access("/usr/bin/ssh-keygen", X_OK) != 0) GTEST_SKIP() << "needs ssh-keygen";
  TempDir dir("host-cert");
  auto keygen = [&](const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"/usr/bin/ssh-keygen", "-q"};
    argv.insert(argv.end(), args.begin(), args.end());
    run_checked(argv, dir.path());
  };
  // The signing key comes first because each certificate below is made with it. The empty -N keeps
  // ssh-keygen from asking for a passphrase.
  keygen({"-t", "ed25519", "-N", "", "-f", "ca"});
  for (const std::string type : {"ed25519", "ecdsa", "rsa"}) {
    SCOPED_TRACE(type);
    keygen({"-t", type, "-N", "", "-f", "host_" + type});
    // With -h the result is a host certificate, written beside the key as host_<type>-cert.pub.
    keygen({"-s", "ca", "-I", "host", "-h", "-n", "127.0.0.1", "host_" + type + ".pub"});
    const auto key = ssh::identity_from_blob(blob_of(dir.path() / ("host_" + type + ".pub")));
    const auto cert = ssh::identity_from_blob(blob_of(dir.path() / ("host_" + type + "-cert.pub")));
    // ssh-keygen vouches for the plain key's fingerprint, and the certificate is then held against
    // that key.
    EXPECT_EQ(key.fingerprint, keygen_fingerprint(dir.path() / ("host_" + type + ".pub")));
    EXPECT_EQ(cert.algorithm, key.algorithm);
    EXPECT_EQ(cert.fingerprint, key.fingerprint);
  }
  // The loop shows only that key and certificate agree on a name; these lines fix which name it
  // is.
  EXPECT_EQ(ssh::identity_from_blob(blob_of(dir.path() / "host_ecdsa-cert.pub")).algorithm, "ecdsa-sha2-nistp256");
  EXPECT_EQ(ssh::identity_from_blob(blob_of(dir.path() / "host_rsa-cert.pub")).algorithm, "ssh-rsa");
}

TEST(HostCertificate, AServerWithACertificateConnectsWhenItsKeyIsTrusted) {
  if (!ssh_peers_available()) GTEST_SKIP() << "needs root and OpenSSH";
  SshdPeer peer({"HostCertificate {dir}/ssh_host_ed25519_key-cert.pub"});
  TempDir home("ssh-home");
  // Only the plain key's fingerprint is stored, so connecting without a prompt shows that the
  // certificate was matched by its key.
  trust_in_store(home.path(), peer, peer.host_key_fingerprint());
  BridgeProcess bridge(home.path());

  auto record = call_collecting(bridge, 1, "ssh_connect", connect_args(peer, password_auth()));
  EXPECT_TRUE(record.answer.contains("ok")) << record.answer;
  EXPECT_TRUE(record.prompts().empty());
}

}  // namespace
}  // namespace brinvale
