// The WSL distribution list: the two outputs it reads, and an empty list where neither
// program exists.
#include "local/wsl.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace brinvale {
namespace {

using Names = std::vector<std::string>;

TEST(WslDistributionsTest, ReadsTheLastWordOfEachRegistryLineOnce) {
  const std::string output =
      "\r\nHKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Lxss\\{a}\r\n"
      "    DistributionName    REG_SZ    Ubuntu\r\n\r\n"
      "HKEY_CURRENT_USER\\...\\{b}\r\n"
      "    DistributionName    REG_SZ    Debian Testing\r\n"
      "    DistributionName    REG_SZ    Ubuntu\r\n"
      "    Other    REG_SZ    Fedora\r\n"
      "DistributionName\r\n";
  Names names;
  local::add_registry_distributions(output, names);
  // The bare keyword line's last word is the keyword itself.
  EXPECT_EQ(names, (Names{"Ubuntu", "Testing", "DistributionName"}));
}

TEST(WslDistributionsTest, ReadsTheWslListInUtf16OrUtf8) {
  const std::u16string wide = u"Ubuntu\r\nDebian\r\n\r\nUbuntu\r\n";
  std::string bytes;
  for (char16_t c : wide) {
    bytes += static_cast<char>(c & 0xFF);
    bytes += static_cast<char>(c >> 8);
  }
  bytes += 'x';  // a last odd byte is dropped
  Names names;
  local::add_wsl_list_distributions(bytes, names);
  EXPECT_EQ(names, (Names{"Ubuntu", "Debian"}));

  Names plain;
  local::add_wsl_list_distributions("  Alpine \nAlpine\n", plain);
  EXPECT_EQ(plain, (Names{"Alpine"}));
}

TEST(WslDistributionsTest, IsEmptyWhereNeitherProgramExists) {
  testing::TempDir empty{"no-programs"};
  testing::ScopedEnv path("PATH", empty.path().native());
  EXPECT_EQ(local::get_wsl_distributions(), Names{});
}

}  // namespace
}  // namespace brinvale
