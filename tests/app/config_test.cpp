/*
 * Pins the page's content security policy, its address, and how script sources are added to a
 * policy. `extend_policy` is driven by a table of small policies, each compared as a whole string,
 * and then once with the configured policy, so that changes in order, spacing or neighbouring
 * directives show up.
 */
#include "app/config.h"

#include <gtest/gtest.h>

#include <ostream>

#include <string>
#include <vector>

namespace brinvale::app::config {
namespace {

// Adjacent literals join without a separator, so each piece carries its own trailing space; one
// left out would fuse two sources or directives.
constexpr const char* configured_policy =
    "default-src 'self' ipc: http://ipc.localhost https://ipc.localhost brinvale: "
    "http://brinvale.localhost https://brinvale.localhost; "
    "script-src 'self'; "
    "style-src 'self' 'unsafe-inline'; "
    "img-src 'self' asset: http://asset.localhost https://asset.localhost blob: data:; "
    "media-src 'self' asset: http://asset.localhost https://asset.localhost blob: data:; "
    "frame-src 'self' blob: data:; "
    "font-src 'self' data:; "
    "connect-src 'self' ipc: http://ipc.localhost https://ipc.localhost brinvale: "
    "http://brinvale.localhost https://brinvale.localhost; "
    "worker-src 'self' blob:; "
    "object-src 'none'; "
    "base-uri 'self'";

TEST(Config, PolicyIsTheConfiguredText) { EXPECT_EQ(content_security_policy(), configured_policy); }

TEST(Config, MainPageIsServedFromThePageScheme) {
  EXPECT_EQ(main_page_url(), "brinvale://localhost/index.html");
}

struct ExtendCase {
  // Also becomes the last part of the test's name, so it must be unique in the suite and hold only
  // characters googletest accepts there, such as letters and digits.
  const char* name;
  std::string policy;
  // Order matters: new sources are expected in the order given here.
  std::vector<std::string> sources;
  std::string expected;
};

// Names the case in test listings instead of dumping its bytes.
[[maybe_unused]] void PrintTo(const ExtendCase& c, std::ostream* os) { *os << c.name; }

class ExtendPolicy : public ::testing::TestWithParam<ExtendCase> {};

TEST_P(ExtendPolicy, AddsScriptSourcesAfterSelf) {
  const ExtendCase& c = GetParam();
  EXPECT_EQ(extend_policy(c.policy, c.sources), c.expected);
}

// New sources go directly after 'self', ahead of whatever followed it. In the last case 'sha256-a'
// is already there and is skipped, and 'sha256-b' is given twice but added once, which yields
// 'self' 'sha256-b' 'sha256-a'. A missing 'self' is put first in the directive, and a missing
// directive goes at the end, without a leading separator when the policy is empty. Irregular
// spacing is expected back byte for byte.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExtendPolicy,
    ::testing::Values(
        ExtendCase{"InGivenOrder",
                   "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'",
                   {"'sha256-b'", "'sha256-a'"},
                   "default-src 'self'; script-src 'self' 'sha256-b' 'sha256-a'; "
                   "style-src 'self' 'unsafe-inline'"},
        ExtendCase{"RightAfterSelfBeforeOtherSources",
                   "script-src https://x 'self' 'wasm-unsafe-eval'",
                   {"'sha256-a'"},
                   "script-src https://x 'self' 'sha256-a' 'wasm-unsafe-eval'"},
        ExtendCase{"SelfPutInWhenMissing",
                   "script-src https://x; object-src 'none'",
                   {"'sha256-a'"},
                   "script-src 'self' 'sha256-a' https://x; object-src 'none'"},
        ExtendCase{"DirectiveAddedWhenMissing",
                   "style-src 'self' 'unsafe-inline'",
                   {"'sha256-a'"},
                   "style-src 'self' 'unsafe-inline'; script-src 'self' 'sha256-a'"},
        ExtendCase{"EmptyPolicy", "", {"'sha256-a'"}, "script-src 'self' 'sha256-a'"},
        ExtendCase{"NoSourcesKeepsThePolicy",
                   "default-src  'self';script-src 'self' ;  img-src data:",
                   {},
                   "default-src  'self';script-src 'self' ;  img-src data:"},
        ExtendCase{"OddSpacingElsewhereIsKept",
                   "default-src  'self';script-src 'self';  style-src 'unsafe-inline'  ",
                   {"'sha256-a'"},
                   "default-src  'self';script-src 'self' 'sha256-a';  style-src 'unsafe-inline'  "},
        ExtendCase{"SourcesAlreadyThereAreNotRepeated",
                   "script-src 'self' 'sha256-a'",
                   {"'sha256-a'", "'sha256-b'", "'sha256-b'"},
                   "script-src 'self' 'sha256-b' 'sha256-a'"}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

TEST(Config, ExtendingTheConfiguredPolicyTouchesOnlyScriptSrc) {
  const std::string policy = content_security_policy();
  const std::string extended = extend_policy(policy, {"'sha256-one'", "'sha256-two'"});
  std::string expected = policy;
  // 17 is the length of the text searched for: 10 for script-src, 1 for the space, 6 for 'self'
  // with its quotes. The policy names script-src once, so the first match is the right one.
  expected.replace(expected.find("script-src 'self'"), 17,
                   "script-src 'self' 'sha256-one' 'sha256-two'");
  EXPECT_EQ(extended, expected);
  // The separators on both sides prove that style-src gained nothing. A hash there would make
  // browsers ignore its 'unsafe-inline'.
  EXPECT_NE(extended.find("; style-src 'self' 'unsafe-inline'; "), std::string::npos);
}

}  // namespace
}  // namespace brinvale::app::config
