/*
 * Runs one OpenSSL digest context from construction through any number of update() calls to hex(),
 * which finalises it and so comes once, last.
 */
#include "base/digest.h"

#include <fmt/format.h>
#include <openssl/evp.h>

#include <stdexcept>

namespace brinvale {

Digest::Digest(bool md5) : context_(EVP_MD_CTX_new(), &EVP_MD_CTX_free) {
  if (!context_ || EVP_DigestInit_ex(context_.get(), md5 ? EVP_md5() : EVP_sha256(), nullptr) != 1) {
    throw std::runtime_error("digest unavailable");
  }
}

void Digest::update(const void* data, std::size_t length) { EVP_DigestUpdate(context_.get(), data, length); }

std::string Digest::hex() {
  unsigned char value[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(context_.get(), value, &length);
  std::string text;
  text.reserve(length * 2);
  // Two digits a byte keep leading zeros: 0x0a gives "0a", and MD5's 16 bytes give 32 characters.
  for (unsigned int i = 0; i < length; ++i) text += fmt::format("{:02x}", value[i]);
  return text;
}

}  // namespace brinvale
