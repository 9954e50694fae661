// The pure rules of the updater: version texts, the allowlist and the address checks.
#include <gtest/gtest.h>

#include "updater/url_rules.h"
#include "updater/version.h"

namespace brinvale {
namespace {

// The result has no slash, no doubled dot and no dot at either end, so "../../etc" comes out as
// "etc". Leading v's go in either case, even two of them. When nothing is left the answer is
// "latest", never an empty text.
TEST(UpdateRulesTest, SanitizedVersions) {
  const std::pair<const char*, const char*> cases[] = {
      {" V1.2.3 ", "1.2.3"}, {"V..1..2.", "1.2"},        {"2.0 beta/3", "2.0beta3"},
      {"1.0.0-rc_1+b7", "1.0.0-rc_1b7"}, {"", "latest"}, {"v", "latest"},
      {"./..!", "latest"},   {"vv2", "2"},               {"../../etc", "etc"},
  };
  for (const auto& [text, safe] : cases) EXPECT_EQ(updater::sanitize_version(text), safe) << text;
  // Here too spaces and leading v's are removed, but a text with nothing left stays empty instead
  // of becoming "latest".
  EXPECT_EQ(updater::reported_version(" V2.0.1 "), "2.0.1");
  EXPECT_EQ(updater::reported_version("vV3"), "3");
  EXPECT_EQ(updater::reported_version("v"), "");
}

// Parts compare as numbers, so 1.0.10 is above 1.0.5. Text that is not a full three-part version,
// has a leading zero or holds a number too large to represent counts as not newer instead of
// raising an error.
TEST(UpdateRulesTest, OnlyAStrictlyNewerSemanticVersionIsNewer) {
  struct Case {
    const char* offered;
    bool newer;
  };
  const Case cases[] = {
      {"2.0.1", true},       {"1.0.6", true},         {"1.1.0", true},        {"1.0.10", true},
      {"1.0.5", false},      {"1.0.4", false},        {"0.9.9", false},       {"1.0.5+build7", false},
      {"1.0.6-rc.1", true},  {"1.0.5-rc.1", false},   {"", false},            {"latest", false},
      {"1.0", false},        {"01.0.6", false},       {"1.0.6-", false},      {"2.0.0.0", false},
      {"99999999999999999999.0.0", false},
  };
  for (const auto& c : cases) EXPECT_EQ(updater::is_newer_version(c.offered, "1.0.5"), c.newer) << c.offered;
  // Pre-release order: numbers by value and below words, a prefix below the longer list.
  EXPECT_TRUE(updater::is_newer_version("1.0.0-rc.10", "1.0.0-rc.9"));
  EXPECT_TRUE(updater::is_newer_version("1.0.0-rc.1", "1.0.0-rc"));
  EXPECT_TRUE(updater::is_newer_version("1.0.0-beta", "1.0.0-2"));
  EXPECT_TRUE(updater::is_newer_version("1.0.0", "1.0.0-rc.1"));
  // Build data after the plus sign has no rank, so these two are equal and neither is newer.
  EXPECT_FALSE(updater::is_newer_version("1.0.0-rc.1", "1.0.0-rc.1+b2"));
}

updater::UpdateSettings settings() {
  return {"https://brinvale.example/update", "brinvale.example",
          {"code.example", "objects.code.example", "assets.code.example"}, "", ""};
}

// The main host also admits its subdomains at any depth, while the listed hosts must match
// exactly. The match needs a whole label before the dot, which keeps out "evilbrinvale.example"
// and ".brinvale.example".
TEST(UpdateRulesTest, AllowedHosts) {
  const std::pair<const char*, bool> cases[] = {
      {"brinvale.example", true},     {"BRINVALE.EXAMPLE", true},     {"www.brinvale.example", true},
      {"dl.eu.brinvale.example", true}, {"code.example", true},       {"Assets.Code.Example", true},
      {"brinvale.example.", false},   {"evilbrinvale.example", false}, {".brinvale.example", false},
      {"brinvale.example.evil", false}, {"sub.code.example", false},  {"", false},
  };
  for (const auto& [host, allowed] : cases) EXPECT_EQ(updater::is_allowed_update_host(host, settings()), allowed) << host;
}

TEST(UpdateRulesTest, DownloadAddressChecksInOrder) {
  const std::pair<const char*, const char*> refused[] = {
      {"  ", "Update download URL is empty"},
      {"https://user@brinvale.example/a", "Update download URL must not contain credentials"},
      {"https://:pw@brinvale.example/a", "Update download URL must not contain credentials"},
      {"http://user@evil.example/a", "Update download URL must not contain credentials"},
      {"http://brinvale.example/a.AppImage", "Update download URL must use HTTPS"},
      {"ftp://brinvale.example/a", "Update download URL must use HTTPS"},
      {"https://evil.example/a", "Update download host 'evil.example' is not in the trusted allowlist"},
      {"https://brinvale.example.evil/a", "Update download host 'brinvale.example.evil' is not in the trusted allowlist"},
  };
  for (const auto& [url, text] : refused) {
    try {
      updater::validate_download_url(url, settings());
      ADD_FAILURE() << url << " was accepted";
    } catch (const updater::UrlRefused& e) {
      EXPECT_EQ(std::string(e.what()), text) << url;
    }
  }
  try {
    updater::validate_download_url("not a url", settings());
    ADD_FAILURE() << "accepted";
  } catch (const updater::UrlRefused& e) {
    // Only the start is compared; the rest of the message is left open.
    EXPECT_TRUE(std::string(e.what()).starts_with("Invalid update download URL: ")) << e.what();
  }
  // The returned address is trimmed but keeps its query, so callers should use it and not their
  // input.
  EXPECT_EQ(updater::validate_download_url(" https://dl.brinvale.example/x/Setup.AppImage?sig=1 ", settings()),
            "https://dl.brinvale.example/x/Setup.AppImage?sig=1");
}

}  // namespace
}  // namespace brinvale
