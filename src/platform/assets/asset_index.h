#pragma once

#include <cstdint>
#include <span>
#include <string_view>

// The layout of an embedded asset table as the build step writes it: Brotli streams in one
// blob, and records that point into it.
namespace brinvale::platform::assets {

inline constexpr std::uint32_t not_a_page = 0xFFFFFFFFu;

struct AssetRecord {
  std::string_view key;        // "/" + the path relative to the output folder
  std::uint64_t offset;        // of the stream in the blob; identical files share one stream
  std::uint64_t stored_size;   // of the stream
  std::uint64_t size;          // of the file once decompressed
  std::uint32_t page;          // index of the page's inline-script hashes, or not_a_page
};

struct AssetIndex {
  std::span<const std::uint8_t> blob;
  std::span<const AssetRecord> records;                       // ordered by key in byte order
  std::span<const std::string_view> file_hashes;              // one per script file, sorted
  std::span<const std::span<const std::string_view>> pages;   // inline-script hashes per page
};

}  // namespace brinvale::platform::assets
