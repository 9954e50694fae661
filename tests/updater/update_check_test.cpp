// The update check against a loopback HTTPS server whose certificate comes from the test CA.
#include <gtest/gtest.h>

#include <chrono>

#include "support/update_peer.h"
#include "updater/settings.h"
#include "updater/update_test_support.h"

namespace brinvale {
namespace {

using nlohmann::json;
// Sends the update commands through a test app to a local HTTPS peer that answers by path and
// records its requests. SetUp points the update base URL at the peer, a test installs routes, and
// check() then runs the command and returns its answer. Routes must be in place before check(), as
// the peer is asked during that call. Tests compare the answer and often the recorded requests,
// which add up within a test. The path below is the base path followed by platform, architecture
// and current version.
constexpr const char* kCheckPath = "/update/linux/x86_64/1.0.5";

// GoogleTest builds a new fixture for each test, so the peer's request record starts empty. The
// app is declared after the runtime it is built on and is therefore released first.
class UpdateCheckTest : public ::testing::Test {
 protected:
  // The base URL lives outside the fixture and some tests empty it, so it is set again before each
  // test.
  void SetUp() override { testing::set_update_base_url(peer_.url("/update")); }

  app::Answer check() { return testing::call_command(app_, "app_check_for_updates"); }
  void serve(const json& route) { peer_.set_routes({{kCheckPath, route}}); }

  testing::HttpsPeer peer_;
  app::Runtime runtime_;
  std::shared_ptr<testing::TestApp> app_ = std::make_shared<testing::TestApp>(runtime_);
};

TEST_F(UpdateCheckTest, NoContentMeansNoUpdate) {
  serve({{"status", 204}});
  const auto answer = check();
  ASSERT_TRUE(answer.is_value()) << answer.error_message();
  // Comparing the dumped text also fixes the key order and shows that absent values are sent as
  // null rather than left out.
  EXPECT_EQ(answer.json_value().dump(),
            R"({"updateAvailable":false,"currentVersion":"1.0.5","latestVersion":"1.0.5","downloadUrl":null,)"
            R"("notes":null,"pubDate":null,"signature":null,"platform":"linux","arch":"x86_64"})");
  const json requests = peer_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["path"], kCheckPath);
  EXPECT_EQ(requests[0]["user_agent"], "Brinvale/1.0.5 (linux; x86_64)");
  EXPECT_EQ(requests[0]["accept"], "application/json");
}

TEST_F(UpdateCheckTest, ABuildWithoutAnUpdateServiceAsksNoServer) {
  serve({{"status", 204}});
  // The route stays in place, so a check that still reached the peer would succeed instead of
  // giving the error expected below.
  testing::set_update_base_url("");
  const auto answer = check();
  ASSERT_TRUE(answer.is_error());
  EXPECT_EQ(answer.error_message(), "No update service is configured for this build");
  EXPECT_TRUE(peer_.requests().empty());
}

TEST_F(UpdateCheckTest, TheServiceIsNamedByItsHostAndABuildWithoutOneAnswersNull) {
  const auto named = testing::call_command(app_, "app_get_update_service");
  ASSERT_TRUE(named.is_value()) << named.error_message();
  // Just the host is answered, without the scheme, port or path of the base URL.
  EXPECT_EQ(named.json_value(), "localhost");
  testing::set_update_base_url("");
  const auto none = testing::call_command(app_, "app_get_update_service");
  ASSERT_TRUE(none.is_value()) << none.error_message();
  EXPECT_TRUE(none.json_value().is_null());
  EXPECT_TRUE(peer_.requests().empty());
}

TEST_F(UpdateCheckTest, ANewerReleaseIsOffered) {
  serve({{"status", 200},
         {"body", R"({"version":" V2.0.1 ","url":"https://localhost/b.AppImage","notes":"Fixes","pub_date":"2026-12-01",)"
                  R"("signature":"c2ln","extra":[1]})"}});
  // The version " V2.0.1 " loses its blanks and leading letter, the unknown key is ignored, and
  // pub_date is answered as pubDate.
  const auto answer = check();
  ASSERT_TRUE(answer.is_value()) << answer.error_message();
  EXPECT_EQ(answer.json_value().dump(),
            R"({"updateAvailable":true,"currentVersion":"1.0.5","latestVersion":"2.0.1",)"
            R"("downloadUrl":"https://localhost/b.AppImage","notes":"Fixes","pubDate":"2026-12-01",)"
            R"("signature":"c2ln","platform":"linux","arch":"x86_64"})");
}

TEST_F(UpdateCheckTest, ReleasesThatAreNotNewerAreNoUpdate) {
  // A pre-release ranks below its release, so "1.0.5-rc.1" is older than 1.0.5. "v" and "latest"
  // hold no version number and count as not newer instead of failing the check.
  for (const char* version : {"1.0.5", "v1.0.5", "0.9.0", "1.0.5-rc.1", "v", "latest"}) {
    SCOPED_TRACE(version);
    serve({{"status", 200}, {"body", json{{"version", version}, {"url", "https://localhost/a.deb"}}.dump()}});
    const auto answer = check();
    ASSERT_TRUE(answer.is_value()) << answer.error_message();
    EXPECT_EQ(answer.json_value()["updateAvailable"], false);
    EXPECT_EQ(answer.json_value()["latestVersion"], "1.0.5");
    // The server did send a URL, but it is withheld when there is no update to fetch.
    EXPECT_TRUE(answer.json_value()["downloadUrl"].is_null());
  }
  // A 201 with a newer release and the record's array form count too.
  serve({{"status", 201}, {"body", R"(["1.0.6",null,null,null,null])"}});
  // In the array form the position decides the field: the second place is the URL, which may not
  // be null, while the three after it may.
  EXPECT_EQ(check().error_message(), "Invalid update server response: invalid type for field `url`: expected a string");
  serve({{"status", 201}, {"body", R"(["1.0.6","https://localhost/a.deb",null,null,null])"}});
  EXPECT_EQ(check().json_value()["latestVersion"], "1.0.6");
}

TEST_F(UpdateCheckTest, FailuresAnswerTheirTexts) {
  // The 500 row has a valid JSON body, showing that the status is judged before the body. The
  // repeated version key is written as raw text because a json object could not hold it twice; it
  // must be an error, not a silent choice of one value.
  const std::pair<json, std::string> cases[] = {
      {{{"status", 404}}, "Update server returned HTTP 404"},
      {{{"status", 500}, {"body", "{}"}}, "Update server returned HTTP 500"},
      {{{"status", 200}, {"body", R"({"version":"2.0.0"})"}}, "Invalid update server response: missing field `url`"},
      {{{"status", 200}, {"body", R"({"version":"2.0.0","url":"a","version":"3.0.0"})"}},
       "Invalid update server response: duplicate field `version`"},
      {{{"status", 200}, {"body", R"("2.0.0")"}},
       "Invalid update server response: invalid type: expected struct UpdateServerResponse"},
      {{{"status", 200}, {"body", "<html>"}}, "Invalid update server response: the body is not JSON"},
  };
  for (const auto& [route, text] : cases) {
    SCOPED_TRACE(route.dump());
    serve(route);
    const auto answer = check();
    ASSERT_TRUE(answer.is_error());
    EXPECT_EQ(answer.error_message(), text);
  }
}

TEST_F(UpdateCheckTest, RedirectsAreFollowedOnlyToAllowedHttpsHosts) {
  const std::string release = R"({"version":"2.0.0","url":"https://localhost/a.deb"})";
  // The first hop uses a relative Location, resolved against the peer's HTTPS address, and the
  // second an absolute one.
  peer_.set_routes({{kCheckPath, {{"status", 302}, {"headers", {{"Location", "/moved"}}}}},
                    {"/moved", {{"status", 301}, {"headers", {{"Location", peer_.url("/final")}}}}},
                    {"/final", {{"status", 200}, {"body", release}}}});
  EXPECT_EQ(check().json_value()["latestVersion"], "2.0.0");

  // This address leads to the same peer and port, so the refusal comes from the host name and not
  // from an unreachable server.
  const std::string off_list = "https://127.0.0.1:" + std::to_string(peer_.port()) + "/final";
  const std::string plain = "http://localhost:" + std::to_string(peer_.port()) + "/final";
  const std::pair<std::string, std::string> refused[] = {
      {off_list, "Could not reach update server: Update download host '127.0.0.1' is not in the trusted allowlist"},
      {plain, "Could not reach update server: Update download URL must use HTTPS"},
  };
  for (const auto& [target, text] : refused) {
    peer_.set_routes({{kCheckPath, {{"status", 307}, {"headers", {{"Location", target}}}}},
                      {"/final", {{"status", 200}, {"body", release}}}});
    // The record keeps growing across checks, so the count is compared with its value before this
    // one.
    const std::size_t before = peer_.requests().size();
    EXPECT_EQ(check().error_message(), text);
    const json requests = peer_.requests();
    ASSERT_EQ(requests.size(), before + 1) << requests.dump();  // the refused target was never asked
    EXPECT_EQ(requests.back()["path"], kCheckPath);
  }

  // A route that redirects to itself never ends on its own, so the redirect limit has to stop it.
  peer_.set_routes({{kCheckPath, {{"status", 302}, {"headers", {{"Location", kCheckPath}}}}}});
  EXPECT_EQ(check().error_message(), "Could not reach update server: Maximum (10) redirects followed");
  // Three requests for the chain that worked, one for each of the two refused redirects, then the
  // first request of the loop plus ten followed redirects.
  EXPECT_EQ(peer_.requests().size(), 3u + 2u + 11u);
}

TEST(UpdateCheckTlsTest, AServerTheTestCaDoesNotVouchForIsRefused) {
  // The fixture is not used here because its peer is built with the accepted certificate.
  testing::HttpsPeer rogue(/*rogue=*/true);
  testing::set_update_base_url(rogue.url("/update"));
  // A 204 would be a successful check, so accepting the certificate by mistake could not pass as
  // an error.
  rogue.set_routes({{kCheckPath, {{"status", 204}}}});
  app::Runtime runtime;
  auto app = std::make_shared<testing::TestApp>(runtime);
  const auto answer = testing::call_command(app, "app_check_for_updates");
  ASSERT_TRUE(answer.is_error());
  EXPECT_TRUE(answer.error_message().starts_with("Could not reach update server: ")) << answer.error_message();
  // The TLS handshake fails before any HTTP request is sent, so the peer records nothing.
  EXPECT_TRUE(rogue.requests().empty());
}

TEST_F(UpdateCheckTest, ASlowServerTimesOutAtTheCheckTimeLimit) {
  // The build's limit is fifteen seconds; the test gives its checks a short one.
  EXPECT_EQ(updater::UpdateSettings{}.check_time_limit, std::chrono::seconds(15));
  // The short limit is held by a named object so that it lives through the check below.
  const testing::ScopedUpdateCheckLimit limit(std::chrono::milliseconds(1500));
  serve({{"status", 204}, {"delay", 25}});
  const auto start = std::chrono::steady_clock::now();
  const auto answer = check();
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(answer.is_error());
  // The text is matched up to the first digit because the measured time varies: both 1500 and 1503
  // milliseconds fit.
  EXPECT_TRUE(answer.error_message().starts_with("Could not reach update server: Operation timed out after 1"))
      << answer.error_message();
  EXPECT_NE(answer.error_message().find(" milliseconds"), std::string::npos) << answer.error_message();
  // The lower bound shows that the check waited for the short limit, the upper one that it did not
  // fall back to the build's own.
  EXPECT_GE(took, std::chrono::milliseconds(1500));
  EXPECT_LT(took, std::chrono::seconds(15));
}

}  // namespace
}  // namespace brinvale
