// The font list of the settings: the families fontconfig finds (here a font folder of the test's
// own), the names always offered, and the monospace guess.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <optional>

#include "app/test_app.h"
#include "commands/table.h"
#include "support/temp_dir.h"
#include "updater/fonts.h"

namespace brinvale {
namespace {

namespace stdfs = std::filesystem;

TEST(SystemFontsTest, MonospaceGuessByNameFragments) {
  const std::pair<const char*, bool> cases[] = {
      {"Fira Sans", true},          {"Hack Regular", true},  {"Helvetica", false},
      {"DEJAVU SANS MONO", true},   {"Source Code Pro", true}, {"Source Sans", false},
      {"Victor Mono", true},        {"Courier New", true},    {"-apple-system", false},
      {"HAC\u212A", true},  // KELVIN SIGN lower-cases to an ASCII k
      {"", false},
  };
  for (const auto& [name, mono] : cases) {
    EXPECT_EQ(updater::is_monospace_font(name), mono) << name;
  }
}

// A fontconfig configuration that knows only one folder, holding two families of the DejaVu
// package (one monospaced).
TEST(SystemFontsTest, ListsTheInstalledFamiliesAndTheFixedNames) {
  const stdfs::path sans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  const stdfs::path mono = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
  ASSERT_TRUE(stdfs::exists(sans) && stdfs::exists(mono)) << "the fonts-dejavu-core package is needed";
  testing::TempDir dir{"fonts"};
  stdfs::create_directories(dir.path() / "fonts");
  stdfs::copy_file(sans, dir.path() / "fonts" / "a.ttf");
  stdfs::copy_file(mono, dir.path() / "fonts" / "b.ttf");
  std::ofstream(dir.path() / "fonts.conf") << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n"
                                           << "<fontconfig><dir>" << (dir.path() / "fonts").native()
                                           << "</dir><cachedir>" << (dir.path() / "cache").native()
                                           << "</cachedir></fontconfig>\n";
  testing::ScopedEnv config("FONTCONFIG_FILE", (dir.path() / "fonts.conf").native());

  app::Runtime runtime;
  auto app = std::make_shared<testing::TestApp>(runtime);
  std::promise<app::Answer> answered;
  ASSERT_TRUE(app::dispatch_command(commands::command_table(),
                                    app::CommandCall{"get_system_fonts", nlohmann::json::object(), app,
                                                     [&](app::Answer a) { answered.set_value(std::move(a)); }}));
  const app::Answer answer = answered.get_future().get();
  ASSERT_TRUE(answer.is_value()) << answer.error_message();
  // Byte order: "-" before capitals; each row's keys in record order.
  EXPECT_EQ(answer.json_value().dump(),
            R"([{"name":"-apple-system","is_monospace":false},{"name":"Courier New","is_monospace":true},)"
            R"({"name":"DejaVu Sans","is_monospace":false},{"name":"DejaVu Sans Mono","is_monospace":true},)"
            R"({"name":"Menlo","is_monospace":true},{"name":"Monaco","is_monospace":true},)"
            R"({"name":"SF Mono","is_monospace":true}])");
}

}  // namespace
}  // namespace brinvale
