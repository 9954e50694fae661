#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "asset_bundle.h"

namespace brinvale::embed_assets {

struct GeneratedSources {
  std::filesystem::path folder;  // where NAME.bin, NAME_blob.S and NAME.cpp are written
  std::string name;              // a C identifier
  std::string table_function;    // defines `const EmbeddedAssetTable& <table_function>()`
  // Offsets in the blob of the icons' RGBA sections; when set, the icon functions are defined.
  std::optional<std::uint64_t> window_icon_offset;
  std::optional<std::uint64_t> default_window_icon_offset;
};

// Writes the blob, the assembler file embedding it and the C++ index. A file whose content
// would not change is left untouched, so nothing downstream rebuilds needlessly.
void write_generated_sources(const AssetBundle& bundle, const GeneratedSources& out);

}  // namespace brinvale::embed_assets
