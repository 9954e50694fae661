#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/assets/asset_index.h"

namespace brinvale::platform::assets {

using Bytes = std::vector<std::uint8_t>;

// The front end's files as built into the program. Constant data: every call is pure and
// may be made from any thread.
class EmbeddedAssetTable {
 public:
  explicit constexpr EmbeddedAssetTable(AssetIndex index) : index_(index) {}

  // The whole file, decompressed; nothing when the key is absent or its stream is damaged.
  std::optional<Bytes> find_asset(std::string_view key) const;

  // The script sources a page needs in its policy: every script file's hash, then the hashes
  // of the page's own inline scripts in document order (none for a key that is not a page).
  std::vector<std::string> page_hash_sources(std::string_view key) const;

  std::size_t size() const;
  std::vector<std::string_view> keys() const;

 private:
  const AssetRecord* record(std::string_view key) const;

  AssetIndex index_;
};

// The table built into the program from the front end's output folder.
const EmbeddedAssetTable& embedded_assets();

}  // namespace brinvale::platform::assets
