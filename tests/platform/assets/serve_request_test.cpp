/*
 * Exercises serve_request from request text to the chosen key, body, content type and page policy.
 * Most tests use the fixture assets, while HandMadeTable supplies small tables with damaged
 * records. Candidates are tried in turn, and a miss moves on to the next one until the index page
 * is reached. The logging test checks the same path through the debug lines it leaves behind.
 */
#include "platform/assets/serve_request.h"

#include <gtest/gtest.h>

#include <ostream>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/config.h"
#include "app/logging/log.h"
#include "brotli_stream.h"
#include "fixture_files.h"

namespace brinvale::platform::assets {
namespace {

using test::as_text;
using test::fixture_file;

struct ServeCase {
  const char* name;
  const char* request;
  const char* key;
  const char* type;
};

// Names the case in test listings instead of dumping its bytes.
[[maybe_unused]] void PrintTo(const ServeCase& c, std::ostream* os) { *os << c.name; }

class ServeFixture : public ::testing::TestWithParam<ServeCase> {};

// The body is compared with the fixture file named by the expected key, so a right key with the
// wrong bytes still fails. A policy must be present for HTML and absent for the other types.
TEST_P(ServeFixture, ServesTheFirstPresentCandidate) {
  const ServeCase& c = GetParam();
  const auto served = serve_request(fixture_assets(), c.request);
  ASSERT_TRUE(served.has_value());
  EXPECT_EQ(served->key, c.key);
  EXPECT_EQ(as_text(served->body), fixture_file(c.key));
  EXPECT_EQ(served->content_type, c.type);
  EXPECT_EQ(served->csp.has_value(), served->content_type.starts_with("text/html"));
}

constexpr const char* html = "text/html; charset=utf-8";

// For a path such as "/docs" the candidates are the key itself, then "/docs.html", then
// "/docs/index.html", then "/index.html". "/_nuxt/" is a folder with no page of its own, so it
// ends at the last of these, as "/INDEX.HTML" does because keys are matched by case.
INSTANTIATE_TEST_SUITE_P(
    Cases, ServeFixture,
    ::testing::Values(
        ServeCase{"Empty", "", "/index.html", html},
        ServeCase{"Root", "/", "/index.html", html},
        ServeCase{"Index", "/index.html", "/index.html", html},
        ServeCase{"PageWithoutSuffix", "/404", "/404.html", html},
        ServeCase{"NestedIndex", "/docs", "/docs/index.html", html},
        ServeCase{"NestedIndexTrailingSlash", "/docs/", "/docs/index.html", html},
        ServeCase{"UnknownRoute", "/settings", "/index.html", html},
        ServeCase{"FolderWithoutIndex", "/_nuxt/", "/index.html", html},
        ServeCase{"CaseSensitive", "/INDEX.HTML", "/index.html", html},
        ServeCase{"EncodedAt", "/icons/128x128%402x.png", "/icons/128x128@2x.png", "image/png"},
        ServeCase{"QueryAndFragmentIgnored", "/icons/128x128%402x.png?x#y", "/icons/128x128@2x.png",
                  "image/png"},
        ServeCase{"Script", "/_nuxt/entry.js?v=1", "/_nuxt/entry.js",
                  "text/javascript; charset=utf-8"},
        ServeCase{"Style", "/_nuxt/entry.css", "/_nuxt/entry.css", "text/css; charset=utf-8"},
        ServeCase{"Json", "/_nuxt/builds/latest.json#top", "/_nuxt/builds/latest.json",
                  "application/json"},
        ServeCase{"Duplicate", "/_nuxt/robots-copy.txt", "/_nuxt/robots-copy.txt",
                  "text/plain; charset=utf-8"},
        ServeCase{"SniffedWithoutExtension", "/icons/mark", "/icons/mark", "image/png"}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

// Returns the directive without its closing semicolon. If it is the last one in the policy, find
// gives npos and substr takes the rest; if it is absent, substr throws and the test fails.
std::string script_src_of(const std::string& policy) {
  const std::size_t start = policy.find("script-src ");
  return policy.substr(start, policy.find(';', start) - start);
}

// The blank in the searched text keeps longer names such as style-src-elem from matching.
std::string style_src_of(const std::string& policy) {
  const std::size_t start = policy.find("style-src ");
  return policy.substr(start, policy.find(';', start) - start);
}

TEST(ServeRequest, PagePolicyListsSelfThenScriptFilesThenInlineScripts) {
  const auto served = serve_request(fixture_assets(), "/");
  ASSERT_TRUE(served.has_value() && served->csp.has_value());

  std::vector<std::string> files{test::sha256_source_of(fixture_file("/_nuxt/entry.js")),
                                 test::sha256_source_of(fixture_file("/_nuxt/chunk.js"))};
  // Hashes of script files are expected in sorted order, whereas the inline script hashes appended
  // below keep the order written here.
  std::sort(files.begin(), files.end());
  std::string expected = "script-src 'self' " + files[0] + " " + files[1];
  expected += " " + test::sha256_source_of(
                        R"(window.__NUXT__={};window.__NUXT__.config={public:{},app:{baseURL:"/"}})");
  expected += " " + test::sha256_source_of(R"([{"serverRendered":1},false])");
  EXPECT_EQ(script_src_of(*served->csp), expected);

  const std::string configured = app::config::content_security_policy();
  // Style hashes must not appear here: browsers ignore 'unsafe-inline' in a directive that also
  // lists a hash.
  EXPECT_EQ(style_src_of(*served->csp), "style-src 'self' 'unsafe-inline'");
  // Comparing the whole policy catches a change in the directives that the two checks above do not
  // look at.
  EXPECT_EQ(*served->csp, app::config::extend_policy(
                              configured, fixture_assets().page_hash_sources("/index.html")));
}

// "/404" is answered with "/404.html", so the policy must carry that page's inline script hash and
// not the one belonging to the index page.
TEST(ServeRequest, FallbackPagePolicyUsesThePageActuallyServed) {
  const auto not_found = serve_request(fixture_assets(), "/404");
  ASSERT_TRUE(not_found.has_value() && not_found->csp.has_value());
  EXPECT_NE(not_found->csp->find(test::sha256_source_of("window.__NOT_FOUND__=true")),
            std::string::npos);
  EXPECT_EQ(not_found->csp->find(test::sha256_source_of(R"([{"serverRendered":1},false])")),
            std::string::npos);
}

// A table built here: "/index.html" and "/a.txt" decompress; "/bad.txt" and "/short.txt" do not.
struct HandMadeTable {
  // The blob holds the index stream at 0, the text stream at i and eight bytes of garbage at i +
  // t. Each record gives key, offset, stored length and decoded length, so "/index.html" records
  // 11 for "<p>home</p>". With index_damaged its stored length is i - 1, which cuts the last byte
  // off the stream.
  explicit HandMadeTable(bool index_damaged) {
    const std::string index = embed_assets::brotli_compress("<p>home</p>", 5);
    const std::string text = embed_assets::brotli_compress("plain", 5);
    blob_text = index + text + "garbage!";
    blob.assign(blob_text.begin(), blob_text.end());
    const std::uint64_t i = index.size();
    const std::uint64_t t = text.size();
    records = {{
        {"/a.txt", i, t, 5, not_a_page},
        {"/bad.txt", i + t, 8, 5, not_a_page},
        {"/index.html", 0, index_damaged ? i - 1 : i, 11, 0},
        {"/long.txt", i, t, 4, not_a_page},     // recorded shorter than its stream decodes to
        {"/outside.txt", i, 1000, 5, not_a_page},
        {"/short.txt", i, t, 6, not_a_page},    // recorded longer than its stream decodes to
    }};
  }
  // The tests keep the HandMadeTable in a local for as long as they use a table made from it.
  EmbeddedAssetTable table() const { return EmbeddedAssetTable(AssetIndex{blob, records, {}, {}}); }

  std::string blob_text;
  std::vector<std::uint8_t> blob;
  std::array<AssetRecord, 6> records{};
};

// Four kinds of damage are covered: bytes that are no stream, a decoded length too small, a range
// past the end of the blob, and a decoded length too large. Each must look like a missing asset,
// so the request falls through to the index page.
TEST(ServeRequest, DamagedStreamsCountAsMissing) {
  const HandMadeTable hand(false);
  const EmbeddedAssetTable table = hand.table();
  EXPECT_EQ(as_text(*table.find_asset("/a.txt")), "plain");
  for (const char* key : {"/bad.txt", "/long.txt", "/outside.txt", "/short.txt"}) {
    EXPECT_FALSE(table.find_asset(key).has_value()) << key;
    const auto served = serve_request(table, key);
    ASSERT_TRUE(served.has_value()) << key;
    EXPECT_EQ(served->key, "/index.html");
    EXPECT_EQ(as_text(served->body), "<p>home</p>");
  }
}

// With the last candidate unusable there is nothing left to serve, even for "/". "/a.txt" is still
// served, because its own record is intact.
TEST(ServeRequest, NothingWhenTheIndexPageIsDamaged) {
  const HandMadeTable hand(true);
  EXPECT_FALSE(serve_request(hand.table(), "/").has_value());
  EXPECT_FALSE(serve_request(hand.table(), "/missing").has_value());
  EXPECT_EQ(serve_request(hand.table(), "/a.txt")->body.size(), 5u);
}

TEST(ServeRequest, EachMissBeforeTheIndexIsLoggedAtDebugLevel) {
  // The process id keeps test processes running at the same time out of each other's log folder.
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("brinvale-asset-log-" + std::to_string(::getpid()));
  std::filesystem::remove_all(folder);
  std::FILE* quiet = std::fopen("/dev/null", "w");
  app::logging::install({folder, "brinvale.log", quiet, 1'000'000});

  ASSERT_TRUE(serve_request(fixture_assets(), "/settings").has_value());
  ASSERT_TRUE(serve_request(fixture_assets(), "/docs").has_value());
  // The log is read into memory before its folder is removed, so the checks below can still print
  // it when they fail.
  const std::string log = test::read_bytes(folder / "brinvale.log");
  std::filesystem::remove_all(folder);

  std::size_t at = 0;
  for (const char* line : {"[platform::assets][DEBUG] Asset `settings` not found; fallback to settings.html",
                           "[platform::assets][DEBUG] Asset `settings` not found; fallback to settings/index.html",
                           "[platform::assets][DEBUG] Asset `settings` not found; fallback to index.html",
                           "[platform::assets][DEBUG] Asset `docs` not found; fallback to docs.html",
                           "[platform::assets][DEBUG] Asset `docs` not found; fallback to docs/index.html"}) {
    // Each search starts where the previous line was found, so the messages must appear in this
    // order and not merely be present.
    at = log.find(line, at);
    ASSERT_NE(at, std::string::npos) << line << "\nin:\n" << log;
  }
  // "/docs" is satisfied by docs/index.html, so after its last miss no further fallback to the
  // index page may be logged.
  EXPECT_EQ(log.find("fallback to index.html", at), std::string::npos) << log;
}

}  // namespace
}  // namespace brinvale::platform::assets
