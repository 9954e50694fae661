/*
 * Gives the asset tests their reference values: fixture files read straight from disk, and script
 * hashes worked out with OpenSSL, independently of the packed table.
 */
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include <openssl/evp.h>

#include "platform/assets/embedded_asset_table.h"

namespace brinvale::platform::assets {

// The table the build packs from tests/platform/assets/fixture.
const EmbeddedAssetTable& fixture_assets();

namespace test {

inline const std::filesystem::path fixture_folder{BRINVALE_ASSET_FIXTURE};

// A file that cannot be opened gives an empty string, not an error.
inline std::string read_bytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::string fixture_file(std::string_view key) {
  // The key's leading slash must go, because joining an absolute path would discard the fixture
  // folder.
  return read_bytes(fixture_folder / std::filesystem::path(key).relative_path());
}

inline std::string as_text(const Bytes& bytes) { return {bytes.begin(), bytes.end()}; }

// "'sha256-<Base64>'" of the bytes, computed here rather than by the packing tool.
inline std::string sha256_source_of(std::string_view bytes) {
  std::array<unsigned char, 32> digest{};
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr);
  // 32 digest bytes become 44 Base64 characters, plus the closing NUL that n does not count.
  std::array<unsigned char, 45> text{};
  const int n = EVP_EncodeBlock(text.data(), digest.data(), static_cast<int>(length));
  return "'sha256-" + std::string(text.begin(), text.begin() + n) + "'";
}

}  // namespace test
}  // namespace brinvale::platform::assets
