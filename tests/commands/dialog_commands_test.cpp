// The dialog commands over a scripted dialog service: what they ask the host to show, what
// they do with the answer, and the pure rules behind the key file and the filters.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "app/dispatcher.h"
#include "app/runtime.h"
#include "app/test_app.h"
#include "commands/dialog.h"
#include "commands/table.h"
#include "support/bridge_process.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace brinvale {
namespace {

namespace stdfs = std::filesystem;
using app::FileDialogRequest;
using app::FileFilter;
using nlohmann::json;
using testing::file_contents;

// Answers every dialog with `answer` and keeps what it was asked.
class ScriptedDialogs : public testing::TestApp {
 public:
  using TestApp::TestApp;
  // The request is stored before the answer is given, so a cancelled dialog is recorded too.
  std::optional<stdfs::path> choose_file(const FileDialogRequest& request) override {
    requests.push_back(request);
    return answer;
  }
  // Empty stands for a user who cancelled, and it is the initial state. A test may change it
  // between calls; it stays in force until then.
  std::optional<stdfs::path> answer;
  std::vector<FileDialogRequest> requests;
};

class DialogCommandsTest : public ::testing::Test {
 protected:
  // Runs the command in this process, without a bridge. The lookup is dereferenced unchecked, so
  // `name` must be in the command table.
  app::Answer call(const std::string& name, const json& args = json::object()) {
    return app::run_command(*commands::command_table().find(name), app_, app::Payload(args));
  }
  std::string in_home(const std::string& name) const { return (home_.path() / name).string(); }
  // Binary mode keeps the bytes as given. The parent folder must exist already, because the stream
  // does not create it.
  void write(const std::string& name, const std::string& text) const {
    std::ofstream(home_.path() / name, std::ios::binary) << text;
  }

  // The order of these members matters: HOME needs the folder's path and app_ needs runtime_.
  // Destruction runs backwards, so app_ goes before runtime_ and home_env_ before the folder.
  testing::TempDir home_{"dialog-home"};
  testing::ScopedEnv home_env_{"HOME", home_.path().string()};
  app::Runtime runtime_;
  ScriptedDialogs app_{runtime_};
};

TEST_F(DialogCommandsTest, SavesTheTextWhereTheUserChose) {
  // The chosen name differs from the proposed one below, which shows that the user's choice
  // decides where the text goes.
  app_.answer = in_home("theme.json");
  auto answer = call("save_file_dialog", {{"defaultName", "brinvale-theme-dark.json"},
                                          {"content", "{\"a\":1}"},
                                          {"filterName", "JSON Files (*.json)"},
                                          {"filterExt", "json"}});
  ASSERT_TRUE(answer.is_value()) << answer.error_message();
  EXPECT_EQ(answer.json_value(), in_home("theme.json"));
  EXPECT_EQ(file_contents(in_home("theme.json")), "{\"a\":1}");
  ASSERT_EQ(app_.requests.size(), 1u);
  // This reference points into a vector that grows with each dialog, so it must not be used after
  // the next call.
  const auto& request = app_.requests[0];
  EXPECT_EQ(request.kind, FileDialogRequest::Kind::SaveFile);
  EXPECT_EQ(request.title, "Save File");
  EXPECT_EQ(request.proposed_name, "brinvale-theme-dark.json");
  EXPECT_EQ(request.start_folder, home_.path());  // no Downloads folder
  EXPECT_EQ(request.filters, std::vector<FileFilter>({{"JSON Files (*.json)", {"json"}}}));

  // An empty text makes an empty file; an existing file is truncated.
  EXPECT_EQ(call("save_file_dialog", {{"content", ""}}).json_value(), in_home("theme.json"));
  // `answer` is unchanged, so the second save hits the file that held the first text.
  EXPECT_EQ(file_contents(in_home("theme.json")), "");
  EXPECT_TRUE(app_.requests.back().filters.empty());

  // A folder at the chosen path makes the write fail even for root, whom file permissions would
  // not stop. Creating it also brings Downloads into being, which moves the start folder checked
  // below.
  stdfs::create_directories(home_.path() / "Downloads" / "taken");
  app_.answer = home_.path() / "Downloads" / "taken";
  auto refused = call("save_file_dialog", {{"content", "x"}, {"filterName", "JSON"}});
  ASSERT_TRUE(refused.is_error());
  EXPECT_EQ(refused.error_message(), "Failed to write file to " + in_home("Downloads/taken") + ": Is a directory (os error 21)");
  EXPECT_EQ(app_.requests.back().start_folder, home_.path() / "Downloads");
  EXPECT_TRUE(app_.requests.back().filters.empty()) << "a name without extensions gives no filter";

  app_.answer.reset();
  write("kept.txt", "old");
  auto cancelled = call("save_file_dialog", {{"content", "new"}});
  // Cancelling is a null value, not an error, and nothing is written.
  ASSERT_TRUE(cancelled.is_value());
  EXPECT_TRUE(cancelled.json_value().is_null());
  EXPECT_EQ(file_contents(in_home("kept.txt")), "old");
}

TEST_F(DialogCommandsTest, ReadsTheChosenFileAsText) {
  write("backup.json", "{\"v\":\"Ä\"}");
  app_.answer = in_home("backup.json");
  // An extension without a filter name gives no filter, the mirror of the name-only case in the
  // save test.
  auto answer = call("pick_and_read_file", {{"filterExt", "json"}});
  ASSERT_TRUE(answer.is_value()) << answer.error_message();
  EXPECT_EQ(answer.json_value(), "{\"v\":\"Ä\"}");
  EXPECT_EQ(app_.requests.back().title, "Select File");
  EXPECT_EQ(app_.requests.back().kind, FileDialogRequest::Kind::OpenFile);
  EXPECT_TRUE(app_.requests.back().filters.empty());

  // The bytes 0xff and 0xfe never occur in UTF-8, so the file opens but its text is refused.
  write("binary.bin", "\xff\xfe");
  app_.answer = in_home("binary.bin");
  EXPECT_EQ(call("pick_and_read_file").error_message(), "Failed to read file: stream did not contain valid UTF-8");
  // The path is chosen but nothing exists there, so the error comes from opening the file and not
  // from decoding it.
  app_.answer = in_home("missing.json");
  EXPECT_EQ(call("pick_and_read_file").error_message(), "Failed to read file: No such file or directory (os error 2)");
  app_.answer.reset();
  EXPECT_TRUE(call("pick_and_read_file").json_value().is_null());
}

TEST_F(DialogCommandsTest, PicksTheKeyFileAndPrefersThePrivateKeyToItsPublicHalf) {
  // Cancelled first, while there is no .ssh folder: the dialog then has to start in the home
  // folder.
  app_.answer.reset();
  EXPECT_TRUE(call("pick_key_file").json_value().is_null());
  const auto& request = app_.requests.back();
  EXPECT_EQ(request.title, "Select Private Key File (OpenSSH / PuTTY)");
  EXPECT_EQ(request.start_folder, home_.path());
  // The order counts in this comparison. The catch-all comes first, since names such as id_rsa
  // have no extension to filter by.
  EXPECT_EQ(request.filters,
            std::vector<FileFilter>({{"All SSH Key Files (*.*, id_ed25519, id_rsa, *.pem, *.ppk)", {"*"}},
                                     {"PEM & Key Files (*.pem, *.key, *.ppk)", {"pem", "key", "ppk"}},
                                     {"PuTTY Private Keys (*.ppk)", {"ppk"}}}));

  stdfs::create_directories(home_.path() / ".ssh" / "folder");
  write(".ssh/id_rsa", "k");
  write(".ssh/id_rsa.PUB", "p");
  // The upper-case suffix is recognised as well: without ".PUB" the name is id_rsa, which exists,
  // so the private key is answered.
  app_.answer = in_home(".ssh/id_rsa.PUB");
  EXPECT_EQ(call("pick_key_file").json_value(), in_home(".ssh/id_rsa"));
  EXPECT_EQ(app_.requests.back().start_folder, home_.path() / ".ssh");

  struct Case {
    const char* chosen;
    const char* answered;
  };
  write(".ssh/lonely.pub", "p");
  write(".ssh/.pub", "p");
  // Without the suffix this name is "folder", which exists but is a directory and so is no private
  // key.
  write(".ssh/folder.pub", "p");
  // Cases in which the path stays as it is: no private half, a folder in its place, nothing left
  // before the suffix, no suffix at all, and a suffix that merely begins with ".pub". The last
  // file is never created.
  for (const Case& c : std::vector<Case>{{".ssh/lonely.pub", ".ssh/lonely.pub"},
                                         {".ssh/folder.pub", ".ssh/folder.pub"},
                                         {".ssh/.pub", ".ssh/.pub"},
                                         {".ssh/id_rsa", ".ssh/id_rsa"},
                                         {".ssh/id_rsa.pubx", ".ssh/id_rsa.pubx"}}) {
    SCOPED_TRACE(c.chosen);
    EXPECT_EQ(commands::dialog::private_key_for(in_home(c.chosen)), in_home(c.answered));
  }
}

TEST(DialogFilters, SplitsExtensionsAtCommas) {
  using commands::dialog::split_extensions;
  EXPECT_EQ(split_extensions(" json , txt "), std::vector<std::string>({"json", "txt"}));
  // A trailing comma leaves an empty last piece, which is kept and not dropped.
  EXPECT_EQ(split_extensions("json,"), std::vector<std::string>({"json", ""}));
  EXPECT_EQ(split_extensions("json"), std::vector<std::string>({"json"}));
  // Without a name there is no filter, whatever the extensions are.
  EXPECT_TRUE(commands::dialog::optional_filter(std::nullopt, "json").empty());
  EXPECT_EQ(commands::dialog::optional_filter("Text", "txt, md"),
            std::vector<FileFilter>({{"Text", {"txt", "md"}}}));
}

TEST(HeadlessDialogs, AnswerThatThereAreNone) {
  testing::TempDir home("headless-dialogs");
  testing::BridgeProcess bridge(home.path());
  int id = 0;
  // The arguments are ones the commands accept, so the error comes from the missing dialogs and
  // not from the input.
  for (const auto& [cmd, args] : std::vector<std::pair<std::string, json>>{
           {"pick_key_file", json::object()},
           {"save_file_dialog", {{"content", "x"}}},
           {"pick_and_read_file", json::object()}}) {
    SCOPED_TRACE(cmd);
    auto answer = bridge.call(++id, cmd, args);
    // The default turns an answer without "error" into an empty string, which fails the comparison
    // with the answer printed.
    EXPECT_EQ(answer.value("error", ""), "Native dialogs are not available in the headless host") << answer.dump();
  }
}

}  // namespace
}  // namespace brinvale
