/*
 * Looks up files in a sorted index and unpacks their Brotli streams on each call. Both find_asset
 * and page_hash_sources go through record, and neither changes the table, so results are fresh
 * copies owned by the caller.
 */
#include "platform/assets/embedded_asset_table.h"

#include <algorithm>

#include <brotli/decode.h>

namespace brinvale::platform::assets {

const AssetRecord* EmbeddedAssetTable::record(std::string_view key) const {
  // The binary search relies on records being sorted by key in byte order.
  auto it = std::lower_bound(index_.records.begin(), index_.records.end(), key,
                             [](const AssetRecord& r, std::string_view k) { return r.key < k; });
  if (it == index_.records.end() || it->key != key) return nullptr;
  return &*it;
}

std::optional<Bytes> EmbeddedAssetTable::find_asset(std::string_view key) const {
  const AssetRecord* r = record(key);
  if (r == nullptr) return std::nullopt;
  // Subtracting avoids a sum that could wrap: with a blob of 100 and offset 90, at most 10 bytes
  // may follow. The first test keeps the subtraction from going below zero.
  if (r->offset > index_.blob.size() || r->stored_size > index_.blob.size() - r->offset) {
    return std::nullopt;
  }
  // One spare byte: a stream that would decode to more than the recorded size fails to fit.
  Bytes bytes(r->size + 1);
  // Holds the capacity going in and the decoded length coming out.
  std::size_t decoded = bytes.size();
  const BrotliDecoderResult result = BrotliDecoderDecompress(
      r->stored_size, index_.blob.data() + r->offset, &decoded, bytes.data());
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != r->size) return std::nullopt;
  bytes.resize(decoded);
  return bytes;
}

std::vector<std::string> EmbeddedAssetTable::page_hash_sources(std::string_view key) const {
  std::vector<std::string> sources(index_.file_hashes.begin(), index_.file_hashes.end());
  const AssetRecord* r = record(key);
  // not_a_page is the largest 32-bit value, so this range test also turns away ordinary files.
  if (r != nullptr && r->page < index_.pages.size()) {
    for (std::string_view hash : index_.pages[r->page]) sources.emplace_back(hash);
  }
  return sources;
}

std::size_t EmbeddedAssetTable::size() const { return index_.records.size(); }

std::vector<std::string_view> EmbeddedAssetTable::keys() const {
  std::vector<std::string_view> result;
  result.reserve(index_.records.size());
  // The views point at the table's own key data, not at copies.
  for (const AssetRecord& r : index_.records) result.push_back(r.key);
  return result;
}

}  // namespace brinvale::platform::assets
