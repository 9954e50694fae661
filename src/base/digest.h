#pragma once

#include <cstddef>
#include <memory>
#include <string>

struct evp_md_ctx_st;

// One running MD5 or SHA-256 digest, rendered as lower-case hexadecimal.
namespace brinvale {

class Digest {
 public:
  explicit Digest(bool md5);
  void update(const void* data, std::size_t length);
  std::string hex();

 private:
  std::unique_ptr<evp_md_ctx_st, void (*)(evp_md_ctx_st*)> context_;
};

}  // namespace brinvale
