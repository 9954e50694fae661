/*
 * Compares the packed fixture table with the fixture folder it was built from. The expected keys,
 * contents and hashes are computed afresh from the files on disk, then set against what the table
 * returns. One test looks into the packed blob itself to see how identical files are stored.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>

#include "brotli_stream.h"
#include "fixture_files.h"

namespace brinvale::platform::assets {
namespace {

using test::as_text;
using test::fixture_file;
using test::sha256_source_of;

// Builds keys such as "/index.html" from the paths below the fixture folder. The set sorts them by
// byte, the same order the table is expected to keep.
std::set<std::string> fixture_keys() {
  std::set<std::string> keys;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(test::fixture_folder)) {
    if (entry.is_regular_file()) {
      keys.insert("/" + entry.path().lexically_relative(test::fixture_folder).generic_string());
    }
  }
  return keys;
}

TEST(FixtureTable, HoldsEveryFileUnderItsKeyInByteOrder) {
  const auto& table = fixture_assets();
  const std::set<std::string> expected = fixture_keys();
  std::vector<std::string_view> keys = table.keys();
  // Stops here when the counts differ, before contents are compared.
  ASSERT_EQ(table.size(), expected.size());
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
  EXPECT_TRUE(std::equal(keys.begin(), keys.end(), expected.begin(), expected.end()));
  for (const std::string& key : expected) {
    const auto bytes = table.find_asset(key);
    ASSERT_TRUE(bytes.has_value()) << key;
    EXPECT_EQ(as_text(*bytes), fixture_file(key)) << key;
  }
}

TEST(FixtureTable, KeysMatchExactly) {
  const auto& table = fixture_assets();
  // A lookup neither adds a leading slash, folds case, decodes "%40" nor accepts a folder.
  for (const char* key : {"index.html", "/INDEX.HTML", "/index.htm", "/index.html/", "/_nuxt",
                          "", "/icons/128x128%402x.png"}) {
    EXPECT_FALSE(table.find_asset(key).has_value()) << key;
  }
}

TEST(FixtureTable, FileHashesAreTheScriptFilesSortedThenThePagesInlineScripts) {
  const auto& table = fixture_assets();
  std::vector<std::string> files{sha256_source_of(fixture_file("/_nuxt/entry.js")),
                                 sha256_source_of(fixture_file("/_nuxt/chunk.js"))};
  // The script files are ordered by their finished hash text and not by path, so the expected list
  // has to be sorted after hashing. Inline scripts are then added in page order and must stay
  // unsorted.
  std::sort(files.begin(), files.end());

  std::vector<std::string> index = files;
  index.push_back(sha256_source_of(
      R"(window.__NUXT__={};window.__NUXT__.config={public:{},app:{baseURL:"/"}})"));
  index.push_back(sha256_source_of(R"([{"serverRendered":1},false])"));
  EXPECT_EQ(table.page_hash_sources("/index.html"), index);

  std::vector<std::string> not_found = files;
  not_found.push_back(sha256_source_of("window.__NOT_FOUND__=true"));
  EXPECT_EQ(table.page_hash_sources("/404.html"), not_found);

  EXPECT_EQ(table.page_hash_sources("/docs/index.html"), files);  // a page without scripts
  EXPECT_EQ(table.page_hash_sources("/_nuxt/entry.js"), files);   // not a page
}

// The other tests take this helper as their reference, so it is itself checked against a fixed
// value.
TEST(FixtureTable, HashHelperIsStandardSha256Base64) {
  EXPECT_EQ(sha256_source_of(""), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
}

TEST(FixtureTable, IdenticalFilesShareOneStoredStream) {
  const auto& table = fixture_assets();
  const std::string robots = fixture_file("/robots.txt");
  // Without two equal files the rest of the test would prove nothing.
  ASSERT_EQ(robots, fixture_file("/_nuxt/robots-copy.txt"));
  EXPECT_EQ(as_text(*table.find_asset("/robots.txt")), robots);
  EXPECT_EQ(as_text(*table.find_asset("/_nuxt/robots-copy.txt")), robots);

  // The packed blob holds the stream of those bytes exactly once.
  const std::string blob = test::read_bytes(BRINVALE_ASSET_FIXTURE_BLOB);
  // The quality must be the one used for packing, since another setting can produce a different
  // stream that the search would not find.
  const std::string stream = embed_assets::brotli_compress(robots, BRINVALE_ASSET_QUALITY);
  const std::size_t first = blob.find(stream);
  ASSERT_NE(first, std::string::npos);
  // The search resumes one byte after the first match, so even an overlapping second copy would be
  // found.
  EXPECT_EQ(blob.find(stream, first + 1), std::string::npos);
}

}  // namespace
}  // namespace brinvale::platform::assets
