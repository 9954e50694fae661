// The key path the user picked, made ready for loading: quotes, "~" and ".pub" files.
#include <gtest/gtest.h>

#include <fstream>

#include "ssh/connect_config.h"
#include "support/temp_dir.h"

namespace brinvale::ssh {
namespace {

// Resolves typed key paths against a temporary HOME holding one private key and one public key
// without a partner. Paths that resolve are compared with the expected file, and the note callback
// collects the lines meant for the user; refusals are compared by their message.
TEST(PrivateKeyPath, ExpandsTheHomeAndSwapsAPublicKeyForItsPrivateKey) {
  testing::TempDir home("key-home");
  testing::ScopedEnv env("HOME", home.path().string());
  std::filesystem::create_directories(home.path() / ".ssh");
  std::ofstream(home.path() / ".ssh" / "id_ed25519") << "key";
  std::ofstream(home.path() / ".ssh" / "lonely.pub") << "key";
  const auto key = home.path() / ".ssh" / "id_ed25519";

  std::vector<std::string> lines;
  auto note = [&](const std::string& line) { lines.push_back(line); };
  // Spaces, then quotes are stripped, "~" becomes the home, and ".PUB" matches in either case.
  EXPECT_EQ(resolve_private_key_path(" '~/.ssh/id_ed25519.PUB' ", note), key);
  EXPECT_EQ(lines, std::vector<std::string>{"Selected key had .pub extension; using matching private key '" +
                                            key.string() + "'"});
  lines.clear();
  // A backslash after "~" works as a separator too.
  EXPECT_EQ(resolve_private_key_path("\"~\\.ssh/id_ed25519\"", note), key);
  EXPECT_EQ(resolve_private_key_path("~", note), home.path());
  // A missing file is passed through unchanged and without a note.
  EXPECT_EQ(resolve_private_key_path("/no/such/key", note), "/no/such/key");
  EXPECT_TRUE(lines.empty());

  auto refusal = [&](const std::string& path) {
    try {
      resolve_private_key_path(path, note);
    } catch (const KeyPathError& e) {
      return std::string(e.what());
    }
    return std::string("accepted");
  };
  // Nothing is left once spaces and quotes are removed.
  EXPECT_EQ(refusal("  \"\"  "), "No private key path provided");
  const auto lonely = home.path() / ".ssh" / "lonely";
  EXPECT_EQ(refusal("~/.ssh/lonely.pub"),
            "Selected file '" + lonely.string() + ".pub' is a public key (.pub), and no matching private key was found at '" +
                lonely.string() + "'. Please select your private key file (without .pub).");
}

}  // namespace
}  // namespace brinvale::ssh
