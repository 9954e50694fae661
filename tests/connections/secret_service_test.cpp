// Profiles with secrets through the bridge against a real Secret Service (gnome-keyring on a
// private session bus): secrets reach the store unchanged and nothing else the app writes.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "app/base64.h"
#include "connections/profile_fixture.h"
#include "support/files.h"
#include "support/secret_service.h"

namespace brinvale {
namespace {

namespace stdfs = std::filesystem;
using nlohmann::json;
using testing::file_contents;
using testing::profile_args;
using testing::profile_file_record;

json ok(json value) { return {{"ok", std::move(value)}}; }

// Every file under `folder` that holds `needle`.
std::vector<std::string> files_holding(const stdfs::path& folder, const std::string& needle) {
  std::vector<std::string> found;
  for (const auto& entry : stdfs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file() && file_contents(entry.path()).find(needle) != std::string::npos) {
      found.push_back(entry.path().string());
    }
  }
  return found;
}

// The base64 forms of `secret` wherever it starts within a longer encoded text: the part of
// each encoding that does not depend on the bytes around it.
std::vector<std::string> base64_forms(const std::string& secret) {
  std::vector<std::string> forms;
  for (std::size_t offset = 0; offset < 3; ++offset) {
    const std::string padded = std::string(offset, 'x') + secret;
    const std::string encoded = app::base64_encode(reinterpret_cast<const std::uint8_t*>(padded.data()), padded.size());
    const std::size_t skip = offset == 0 ? 0 : 4;
    forms.push_back(encoded.substr(skip, encoded.size() - skip - 4));
  }
  return forms;
}

class SecretServiceTest : public ::testing::Test {
 protected:
  testing::TempDir keyring_{"secret-service"};
  testing::SecretServicePeer peer_{keyring_.path()};
  testing::ProfileBridge b_{peer_.address()};
};

TEST_F(SecretServiceTest, SecretsGoToTheStoreUnchangedAndNowhereElse) {
  const std::string secret = "  pw-Zq7#Lk ";
  auto flagged = profile_args("p1");
  flagged["has_saved_secret"] = true;
  EXPECT_EQ(b_.call("keychain_save_profile", {{"profile", profile_args("p1")}, {"secret", secret}}), ok(flagged));
  EXPECT_EQ(b_.file_text(), "[\n" + profile_file_record("p1", true) + "\n]");
  EXPECT_EQ(b_.call("keychain_get_secret", {{"id", "p1"}}), ok(secret));
  // Ids are accounts as they are: another case or a blank makes another item.
  EXPECT_EQ(b_.call("keychain_get_secret", {{"id", "P1"}}), ok(nullptr));
  EXPECT_EQ(b_.call("keychain_get_secret", {{"id", "p1 "}}), ok(nullptr));
  EXPECT_EQ(b_.call("keychain_get_secret", {{"id", "never-saved"}}), ok(nullptr));

  // A save without a secret keeps the stored one and the flag as sent.
  EXPECT_EQ(b_.call("keychain_save_profile", {{"profile", flagged}}), ok(flagged));
  EXPECT_EQ(b_.call("keychain_get_secret", {{"id", "p1"}}), ok(secret));

  std::vector<std::string> needles = base64_forms(secret);
  needles.push_back("pw-Zq7#Lk");
  for (const std::string& needle : needles) {
    SCOPED_TRACE(needle);
    EXPECT_EQ(files_holding(b_.home(), needle), std::vector<std::string>{});
  }

  // A blank secret removes the stored one and clears the flag.
  EXPECT_EQ(b_.call("keychain_save_profile", {{"profile", flagged}, {"secret", "   "}}), ok(profile_args("p1")));
  EXPECT_EQ(b_.call("keychain_get_secret", {{"id", "p1"}}), ok(nullptr));
  EXPECT_EQ(b_.file_text(), "[\n" + profile_file_record("p1", false) + "\n]");

  // Deleting a profile deletes its secret.
  ASSERT_EQ(b_.call("keychain_save_profile", {{"profile", profile_args("p2")}, {"secret", "  pw "}})["ok"]
                ["has_saved_secret"],
            true);
  EXPECT_EQ(b_.call("keychain_get_secret", {{"id", "p2"}}), ok("  pw "));
  EXPECT_EQ(b_.call("keychain_delete_profile", {{"id", "p2"}}), ok(nullptr));
  EXPECT_EQ(b_.call("keychain_get_secret", {{"id", "p2"}}), ok(nullptr));
  EXPECT_EQ(b_.file_text(), "[\n" + profile_file_record("p1", false) + "\n]");
}

TEST(LockedSecretService, FailsTheSaveWithoutWaitingForAPrompt) {
  testing::TempDir keyring("secret-service-locked");
  testing::SecretServicePeer peer(keyring.path(), false);
  testing::ProfileBridge b(peer.address());
  const auto start = std::chrono::steady_clock::now();
  auto answer = b.call("keychain_save_profile", {{"profile", profile_args("p1")}, {"secret", "  pw "}});
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(answer.value("error", "").rfind("Failed to store secret: ", 0), 0u) << answer.dump();
  EXPECT_FALSE(stdfs::exists(b.file()));
  EXPECT_EQ(b.call("keychain_get_secret", {{"id", "p1"}}), ok(nullptr));
}

}  // namespace
}  // namespace brinvale
