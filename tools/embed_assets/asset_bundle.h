#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace brinvale::embed_assets {

struct BundledFile {
  std::string key;             // "/" + the path relative to the folder
  std::uint64_t offset = 0;    // of its stream in the blob
  std::uint64_t stored_size = 0;
  std::uint64_t size = 0;
  std::optional<std::uint32_t> page;  // index into `pages` for an HTML file
};

// A folder's files packed for embedding: Brotli streams in one blob (identical files share
// one stream), the script hashes every page needs, and any extra raw sections appended.
struct AssetBundle {
  std::string blob;
  std::vector<BundledFile> files;                 // ordered by key in byte order
  std::vector<std::string> file_hashes;           // of the .js/.mjs files, sorted, distinct
  std::vector<std::vector<std::string>> pages;    // inline-script hashes of each .html file
};

// Reads every file under `folder` recursively. Throws std::runtime_error on a read failure.
AssetBundle bundle_folder(const std::filesystem::path& folder, int quality);

}  // namespace brinvale::embed_assets
