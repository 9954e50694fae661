// Packs the front end's output folder into sources the program is built from:
//
//   embed_assets --input DIR --output DIR --name NAME --function FN
//                [--window-icon PNG] [--default-window-icon PNG] [--quality 0-11]
//
// writes DIR/NAME.bin (the Brotli streams and icon pixels), DIR/NAME_blob.S (embeds the blob)
// and DIR/NAME.cpp (the index; defines brinvale::platform::assets::FN()).
#include <chrono>
#include <cstdio>
#include <exception>
#include <map>
#include <stdexcept>
#include <string>

#include "asset_bundle.h"
#include "generated_sources.h"
#include "png_rgba.h"

namespace {

using brinvale::embed_assets::AssetBundle;

std::map<std::string, std::string> parse_arguments(int argc, char** argv) {
  std::map<std::string, std::string> options;
  for (int i = 1; i < argc; i += 2) {
    const std::string name = argv[i];
    if (!name.starts_with("--") || i + 1 >= argc) {
      throw std::runtime_error("usage: embed_assets --input DIR --output DIR --name NAME "
                               "--function FN [--window-icon PNG] [--default-window-icon PNG] "
                               "[--quality 0-11]");
    }
    options[name.substr(2)] = argv[i + 1];
  }
  for (const char* required : {"input", "output", "name", "function"}) {
    if (!options.contains(required)) {
      throw std::runtime_error(std::string("missing --") + required);
    }
  }
  return options;
}

// Appends the icon's pixels to the blob and returns where they start.
std::uint64_t append_icon(AssetBundle& bundle, const std::string& png, unsigned side) {
  const auto pixels = brinvale::embed_assets::read_png_rgba(png, side);
  while (bundle.blob.size() % 16 != 0) bundle.blob.push_back('\0');
  const std::uint64_t offset = bundle.blob.size();
  bundle.blob.append(reinterpret_cast<const char*>(pixels.data()), pixels.size());
  return offset;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const auto started = std::chrono::steady_clock::now();
    const auto options = parse_arguments(argc, argv);
    const int quality = options.contains("quality") ? std::stoi(options.at("quality")) : 11;
    if (quality < 0 || quality > 11) throw std::runtime_error("--quality must be 0 to 11");

    AssetBundle bundle = brinvale::embed_assets::bundle_folder(options.at("input"), quality);
    brinvale::embed_assets::GeneratedSources out{options.at("output"), options.at("name"),
                                          options.at("function"), std::nullopt, std::nullopt};
    if (options.contains("window-icon")) {
      out.window_icon_offset = append_icon(bundle, options.at("window-icon"), 128);
    }
    if (options.contains("default-window-icon")) {
      out.default_window_icon_offset = append_icon(bundle, options.at("default-window-icon"), 32);
    }
    brinvale::embed_assets::write_generated_sources(bundle, out);

    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - started);
    std::printf("embed_assets: %zu files, %zu bytes stored, %lld ms\n", bundle.files.size(),
                bundle.blob.size(), static_cast<long long>(elapsed.count()));
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "embed_assets: error: %s\n", e.what());
    return 1;
  }
}
