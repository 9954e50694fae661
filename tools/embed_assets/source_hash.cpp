/*
 * Hashes the bytes with OpenSSL and wraps the Base64 digest in the quoted form used by
 * Content-Security-Policy.
 */
#include "source_hash.h"

#include <array>
#include <stdexcept>

#include <openssl/evp.h>

namespace brinvale::embed_assets {

std::string sha256_source(std::string_view bytes) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1) {
    throw std::runtime_error("SHA-256 failed");
  }
  // Base64 turns each started group of 3 bytes into 4 characters, plus a NUL that `written`
  // excludes: 32 digest bytes give 44.
  std::array<unsigned char, 4 * ((EVP_MAX_MD_SIZE + 2) / 3) + 1> text{};
  const int written = EVP_EncodeBlock(text.data(), digest.data(), static_cast<int>(length));
  std::string source = "'sha256-";
  source.append(reinterpret_cast<const char*>(text.data()), static_cast<std::size_t>(written));
  source.append("'");
  return source;
}

}  // namespace brinvale::embed_assets
