// The vault file commands through the bridge: the text is kept byte for byte, a missing
// file is null, and a removal that fails is reported.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "connections/profile_fixture.h"
#include "support/files.h"

namespace brinvale {
namespace {

namespace stdfs = std::filesystem;
using nlohmann::json;
using testing::file_contents;
using testing::ProfileBridge;

json ok(json value) { return {{"ok", std::move(value)}}; }

TEST(VaultFile, KeepsTheTextAsItWasHanded) {
  ProfileBridge b;
  const stdfs::path vault = b.data_dir() / "vault.json";
  EXPECT_EQ(b.call("vault_load_file"), ok(nullptr));
  EXPECT_EQ(b.call("vault_delete_file"), ok(nullptr));
  EXPECT_FALSE(stdfs::exists(vault));

  const std::string text = "not JSON at all: {\"v\":1}\n\tÄ✓\n";
  EXPECT_EQ(b.call("vault_save_file", {{"content", text}}), ok(nullptr));
  EXPECT_EQ(file_contents(vault), text);
  EXPECT_EQ(testing::mode_of(vault), 0600u);
  EXPECT_EQ(testing::temporary_files_in(b.data_dir()), std::vector<std::string>{});
  EXPECT_EQ(b.call("vault_load_file"), ok(text));

  EXPECT_EQ(b.call("vault_save_file", {{"content", ""}}), ok(nullptr));
  EXPECT_EQ(b.call("vault_load_file"), ok(""));
  EXPECT_EQ(b.call("vault_delete_file"), ok(nullptr));
  EXPECT_FALSE(stdfs::exists(vault));
  EXPECT_EQ(b.call("vault_load_file"), ok(nullptr));
}

TEST(VaultFile, UnreadableAndUnremovableFilesAreErrors) {
  ProfileBridge b;
  const stdfs::path vault = b.data_dir() / "vault.json";
  stdfs::create_directories(b.data_dir());
  std::ofstream(vault, std::ios::binary) << "\xc3\x28";
  EXPECT_EQ(b.call("vault_load_file"), json({{"error", "Failed to read vault file: the file is not valid UTF-8"}}));
  stdfs::remove(vault);

  stdfs::create_directories(vault / "inside");
  EXPECT_EQ(b.call("vault_load_file"), json({{"error", "Failed to read vault file: Is a directory"}}));
  // A reset that cannot remove the vault must not report success.
  EXPECT_EQ(b.call("vault_delete_file"), json({{"error", "Failed to delete vault file: Is a directory"}}));
  EXPECT_TRUE(stdfs::is_directory(vault / "inside"));
  auto saved = b.call("vault_save_file", {{"content", "x"}});
  EXPECT_EQ(saved.value("error", "").rfind("Failed to atomically replace '", 0), 0u) << saved.dump();
  EXPECT_EQ(testing::temporary_files_in(b.data_dir()), std::vector<std::string>{});
}

// A vault whose status cannot be read (here a link to itself) is not a missing vault: the
// page would offer to set up a new one and save it over the one it could not read.
TEST(VaultFile, AFileThatCannotBeLookedAtIsNotAMissingVault) {
  ProfileBridge b;
  const stdfs::path vault = b.data_dir() / "vault.json";
  stdfs::create_directories(b.data_dir());
  stdfs::create_symlink(vault.filename(), vault);
  EXPECT_EQ(b.call("vault_load_file"), json({{"error", "Failed to read vault file: Too many levels of symbolic links"}}));
  EXPECT_TRUE(stdfs::is_symlink(vault));
}

TEST(VaultFile, SavesBesideProfileSavesLeaveBothFilesWhole) {
  ProfileBridge b;
  for (int i = 0; i < 40; ++i) {
    b.bridge().send({{"id", 1000 + 2 * i},
                     {"cmd", "vault_save_file"},
                     {"args", {{"content", std::string(5000 + i, 'v')}}}});
    b.bridge().send({{"id", 1001 + 2 * i},
                     {"cmd", "keychain_save_profile"},
                     {"args", {{"profile", testing::profile_args("p" + std::to_string(i))}}}});
  }
  for (int answered = 0; answered < 80;) {
    auto message = b.bridge().read_message();
    if (!message.contains("id")) continue;
    EXPECT_TRUE(message.contains("ok")) << message.dump();
    ++answered;
  }
  EXPECT_EQ(json::parse(b.file_text()).size(), 40u);
  const std::string vault = file_contents(b.data_dir() / "vault.json");
  EXPECT_GE(vault.size(), 5000u);
  EXPECT_EQ(vault.find_first_not_of('v'), std::string::npos);
}

}  // namespace
}  // namespace brinvale
