#include "ssh/host_key_identity.h"

#include <openssl/sha.h>

#include <cstdint>
#include <string>

#include "app/base64.h"

namespace brinvale::ssh {
namespace {

constexpr std::string_view kCertSuffix = "-cert-v01@openssh.com";

// Reads the length-prefixed strings of a wire encoding.
class Fields {
 public:
  explicit Fields(std::string_view data) : data_(data) {}
  // The next field with its length prefix, as it stands in the encoding.
  std::string_view next_raw() {
    if (data_.size() < 4) throw std::invalid_argument("truncated key");
    const auto* p = reinterpret_cast<const unsigned char*>(data_.data());
    const std::size_t n = (std::size_t{p[0]} << 24) | (std::size_t{p[1]} << 16) | (std::size_t{p[2]} << 8) | p[3];
    if (data_.size() - 4 < n) throw std::invalid_argument("truncated key");
    auto raw = data_.substr(0, 4 + n);
    data_.remove_prefix(4 + n);
    return raw;
  }
  std::string_view next() { return next_raw().substr(4); }

 private:
  std::string_view data_;
};

std::string encoded_string(std::string_view s) {
  std::string out;
  const auto n = static_cast<std::uint32_t>(s.size());
  out.push_back(static_cast<char>(n >> 24));
  out.push_back(static_cast<char>(n >> 16));
  out.push_back(static_cast<char>(n >> 8));
  out.push_back(static_cast<char>(n));
  out += s;
  return out;
}

// How many public fields follow the nonce in a certificate of this plain key type.
std::size_t public_field_count(std::string_view plain) {
  if (plain == "ssh-rsa") return 2;                             // e, n
  if (plain == "ssh-dss") return 4;                             // p, q, g, y
  if (plain.starts_with("ecdsa-sha2-")) return 2;               // curve, point
  if (plain == "ssh-ed25519") return 1;                         // key
  if (plain == "sk-ecdsa-sha2-nistp256@openssh.com") return 3;  // curve, point, application
  if (plain == "sk-ssh-ed25519@openssh.com") return 2;          // key, application
  throw std::invalid_argument("unknown certificate type");
}

std::string fingerprint_of(std::string_view blob) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(blob.data()), blob.size(), digest);
  std::string text = app::base64_encode(digest, sizeof digest);
  while (!text.empty() && text.back() == '=') text.pop_back();
  return "SHA256:" + text;
}

}  // namespace

HostKeyIdentity identity_from_blob(std::string_view blob) {
  Fields fields(blob);
  const std::string type(fields.next());
  const auto at = type.find(kCertSuffix);
  if (at == std::string::npos) return {type, fingerprint_of(blob)};

  // "ssh-ed25519-cert-v01@openssh.com" holds "ssh-ed25519"; the security-key forms keep
  // their "@openssh.com".
  std::string plain = type.substr(0, at);
  if (plain.starts_with("sk-")) plain += "@openssh.com";
  fields.next();  // nonce
  std::string plain_blob = encoded_string(plain);
  for (std::size_t i = public_field_count(plain); i > 0; --i) plain_blob += fields.next_raw();
  return {plain, fingerprint_of(plain_blob)};
}

}  // namespace brinvale::ssh
