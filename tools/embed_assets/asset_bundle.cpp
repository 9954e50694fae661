/*
 * Packs a folder of web assets into one blob of Brotli streams, with a table of files and the
 * hashes of their scripts. All files are read into a map sorted by key first, so the result does
 * not depend on the order in which the disk lists them. Equal contents are compressed and stored
 * once. Positions in the blob are filled in last, when the stream sizes are known.
 */
#include "asset_bundle.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <thread>

#include "brotli_stream.h"
#include "inline_scripts.h"
#include "source_hash.h"

namespace brinvale::embed_assets {
namespace {

std::string read_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A file that cannot be opened has its fail bit set without end of file, so it throws here; an
  // empty file passes as an empty string.
  if (!in.good() && !in.eof()) throw std::runtime_error("cannot read " + file.string());
  return bytes;
}

std::string lower_extension(const std::filesystem::path& file) {
  std::string ext = file.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  });
  return ext;
}

// Compresses every distinct content on all cores; quality 11 is slow on large scripts.
std::vector<std::string> compress_all(const std::vector<const std::string*>& contents,
                                      int quality) {
  std::vector<std::string> streams(contents.size());
  // hardware_concurrency may return 0 and the list may be empty; at least one worker is kept
  // because it is also the stride below.
  const unsigned workers =
      std::max(1u, std::min<unsigned>(std::thread::hardware_concurrency(),
                                      static_cast<unsigned>(contents.size())));
  std::vector<std::thread> threads;
  std::vector<std::exception_ptr> failures(workers);
  for (unsigned w = 0; w < workers; ++w) {
    threads.emplace_back([&, w] {
      try {
        // With 4 workers and 10 contents, worker 1 takes 1, 5 and 9. No slot is shared, so no lock
        // is needed.
        for (std::size_t i = w; i < contents.size(); i += workers) {
          streams[i] = brotli_compress(*contents[i], quality);
        }
      } catch (...) {
        // An exception that left the thread would end the program, so it is kept for the caller.
        failures[w] = std::current_exception();
      }
    });
  }
  // Every thread is joined before anything is rethrown, since they still use these local vectors.
  for (std::thread& t : threads) t.join();
  for (const std::exception_ptr& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
  return streams;
}

}  // namespace

AssetBundle bundle_folder(const std::filesystem::path& folder, int quality) {
  namespace stdfs = std::filesystem;
  if (!stdfs::is_directory(folder)) throw std::runtime_error(folder.string() + " is not a folder");

  std::map<std::string, std::string> by_key;  // key -> bytes, in byte order
  for (const stdfs::directory_entry& entry : stdfs::recursive_directory_iterator(
           folder, stdfs::directory_options::follow_directory_symlink)) {
    if (!entry.is_regular_file()) continue;
    const std::string relative = entry.path().lexically_relative(folder).generic_string();
    by_key.emplace("/" + relative, read_file(entry.path()));
  }

  AssetBundle bundle;
  // The views and pointers refer to strings inside by_key, which must stay unchanged until
  // compression is done.
  std::map<std::string_view, std::size_t> distinct;  // content -> index in `contents`
  std::vector<const std::string*> contents;
  std::vector<std::size_t> content_of;
  for (const auto& [key, bytes] : by_key) {
    auto [it, added] = distinct.emplace(bytes, contents.size());
    if (added) contents.push_back(&bytes);
    content_of.push_back(it->second);

    BundledFile file;
    file.key = key;
    file.size = bytes.size();
    const std::string ext = lower_extension(key);
    if (ext == ".js" || ext == ".mjs") bundle.file_hashes.push_back(sha256_source(bytes));
    if (ext == ".html") {
      // Taken before the push below, so it is this page's index.
      file.page = static_cast<std::uint32_t>(bundle.pages.size());
      std::vector<std::string> hashes;
      for (const std::string& body : script_bodies(bytes)) {
        if (!body.empty()) hashes.push_back(sha256_source(body));
      }
      bundle.pages.push_back(std::move(hashes));
    }
    bundle.files.push_back(std::move(file));
  }
  std::sort(bundle.file_hashes.begin(), bundle.file_hashes.end());
  bundle.file_hashes.erase(std::unique(bundle.file_hashes.begin(), bundle.file_hashes.end()),
                           bundle.file_hashes.end());

  const std::vector<std::string> streams = compress_all(contents, quality);
  std::vector<std::uint64_t> offsets;
  for (const std::string& stream : streams) {
    offsets.push_back(bundle.blob.size());
    bundle.blob.append(stream);
  }
  for (std::size_t i = 0; i < bundle.files.size(); ++i) {
    // Files with equal content get the same offset and size.
    bundle.files[i].offset = offsets[content_of[i]];
    bundle.files[i].stored_size = streams[content_of[i]].size();
  }
  return bundle;
}

}  // namespace brinvale::embed_assets
