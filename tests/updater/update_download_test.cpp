// The update download against the loopback HTTPS peer: progress, the address and redirect
// checks, cancelling, the signature check before anything is opened, the private folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/base64.h"
#include "commands/updater.h"
#include "support/files.h"
#include "support/run_process.h"
#include "support/update_peer.h"
#include "updater/download.h"
#include "updater/update_test_support.h"
#include "update_test_key.inc"

namespace brinvale {
namespace {

namespace stdfs = std::filesystem;
using nlohmann::json;

// Signs a file with the test private key and returns the signature as base64, the form the command
// takes. -rawin gives openssl the file itself instead of a digest made beforehand. The raw
// signature stays beside the file under the added ending .sig.
std::string sign(const stdfs::path& file) {
  const stdfs::path sig = file.string() + ".sig";
  testing::run_checked({"/usr/bin/openssl", "pkeyutl", "-sign", "-inkey", kUpdateTestPrivateKeyFile, "-rawin", "-in",
                        file.string(), "-out", sig.string()});
  const std::string raw = testing::file_contents(sig);
  return app::base64_encode(reinterpret_cast<const std::uint8_t*>(raw.data()), raw.size());
}

// The order of the fields matters. Both folders exist before the environment variables that take
// their paths, those are set before the app is made, and runtime_ comes before app_, which is
// built on it. Destruction runs the other way round, so the folders go last.
class UpdateDownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    stdfs::create_directories(stubs_.path());
    // The record appears whole (written aside, then renamed): the test sees it only once complete.
    const std::string opened = opened_file().native();
    // This stub stands in for the desktop's opener. It writes the number of arguments and then
    // each one on its own line, so a path split at a space or an extra option would show in the
    // record.
    std::ofstream(stubs_.path() / "xdg-open") << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" << opened << ".tmp' && mv '"
                                             << opened << ".tmp' '" << opened << "'\n";
    // Without the execute bit the search through PATH would pass over the stub.
    stdfs::permissions(stubs_.path() / "xdg-open", stdfs::perms::owner_all);
    package_ = stubs_.path() / "package.bin";
    std::string bytes;
    // 300000 bytes make 19 pieces of 16384: 18 full ones and a last one of 5088. The body is thus
    // long enough for progress to be seen while it comes.
    for (int i = 0; i < 300000; ++i) bytes.push_back(static_cast<char>('a' + i % 26));
    std::ofstream(package_, std::ios::binary) << bytes;
    signature_ = sign(package_);
  }

  stdfs::path opened_file() const { return stubs_.path() / "opened"; }
  stdfs::path version_dir() const { return temp_.path() / "brinvale-update-v2.0.1"; }
  // Keys in `extra` replace the defaults of the same name and new keys are added, so a test names
  // only what differs, such as a piece_delay of 0.
  json route(json extra = json::object()) const {
    json r = {{"status", 200}, {"body_file", package_.string()}, {"piece", 16384}, {"piece_delay", 0.01}};
    r.update(extra);
    return r;
  }
  // The version goes out with spaces and a leading v, yet version_dir() and the messages expect
  // plain 2.0.1 after their own v, so each call also covers that trimming. With nullopt the
  // signature key is left out altogether, while an empty string is sent as it is.
  app::Answer download(const std::string& url, std::optional<std::string> signature) {
    json args = {{"downloadUrl", url}, {"version", " v2.0.1 "}};
    if (signature) args["signature"] = *signature;
    return testing::call_command(app_, "app_download_and_install_update", args);
  }
  std::vector<json> progress() {
    std::vector<json> out;
    for (const auto& [name, payload] : app_->events_so_far()) {
      if (name == "app:update-progress") out.push_back(payload);
    }
    return out;
  }

  testing::HttpsPeer peer_;
  testing::TempDir temp_{"update-tmp"};
  testing::TempDir stubs_{"update-stubs"};
  // version_dir() counts on the update folder being made directly under TMPDIR.
  testing::ScopedEnv tmpdir_{"TMPDIR", temp_.path().native()};
  // The stub folder comes first so that its xdg-open is the one found. The system folders must
  // follow, because the stub itself needs mv.
  testing::ScopedEnv path_{"PATH", stubs_.path().native() + ":/usr/bin:/bin"};
  stdfs::path package_;
  std::string signature_;
  app::Runtime runtime_;
  std::shared_ptr<testing::TestApp> app_ = std::make_shared<testing::TestApp>(runtime_);
};

TEST_F(UpdateDownloadTest, DownloadsChecksAndOpensThePackage) {
  stdfs::create_directories(temp_.path() / "brinvale-update-v1.0");  // an older download: removed
  std::ofstream(temp_.path() / "brinvale-update-vfile") << "x";    // not a folder: kept
  peer_.set_routes({{"/rel/Brinvale-2.0.1.AppImage", route()}});
  // The query takes part neither in the route's path nor in the expected file name.
  const auto answer = download(peer_.url("/rel/Brinvale-2.0.1.AppImage?sig=1"), signature_);
  ASSERT_TRUE(answer.is_value()) << answer.error_message();
  const stdfs::path installer = version_dir() / "Brinvale-2.0.1.AppImage";
  EXPECT_EQ(answer.json_value(), installer.string());
  EXPECT_EQ(testing::file_contents(installer), testing::file_contents(package_));
  EXPECT_FALSE(stdfs::exists(installer.string() + ".part"));
  struct stat st {};
  // lstat looks at the folder entry itself and would not follow a link. The mask 07777 drops the
  // file type but keeps the setuid, setgid and sticky bits, so those must be clear as well.
  ASSERT_EQ(::lstat(version_dir().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_FALSE(stdfs::exists(temp_.path() / "brinvale-update-v1.0"));
  EXPECT_TRUE(stdfs::exists(temp_.path() / "brinvale-update-vfile"));

  // The opener is a process of its own and may write its record after the answer has come, so this
  // waits up to 5 seconds (500 times 10 ms).
  for (int i = 0; i < 500 && !stdfs::exists(opened_file()); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(testing::file_contents(opened_file()), "1\n" + installer.string() + "\n");  // one argument
  EXPECT_TRUE(app_->exit_codes_so_far().empty());  // an AppImage is no installer package: the program stays

  const auto events = progress();
  // Stops here on too few events, since the unsigned size() - 2 below would wrap round.
  ASSERT_GE(events.size(), 4u);
  // The payload's keys leave in record order (the test's recorder keeps values only).
  EXPECT_EQ(updater::progress_json(0, 0, 0, "downloading", "Connecting to download Brinvale v2.0.1...").dump(),
            R"({"downloadedBytes":0,"totalBytes":0,"percent":0,"phase":"downloading","message":"Connecting to download Brinvale v2.0.1..."})");
  EXPECT_EQ(events.front(), json(updater::progress_json(0, 0, 0, "downloading", "Connecting to download Brinvale v2.0.1...")));
  // Leaves out the connecting event at the front and the installing and completed events at the
  // end. Written as i + 2 < size, the bound has no subtraction that could wrap; with five events
  // it visits 1 and 2. The percentage stops at 99 here because 100 is kept for the installing
  // phase.
  for (std::size_t i = 1; i + 2 < events.size(); ++i) {
    EXPECT_EQ(events[i]["phase"], "downloading");
    EXPECT_EQ(events[i]["message"], "Downloading Brinvale v2.0.1...");
    EXPECT_EQ(events[i]["totalBytes"], 300000);
    EXPECT_LE(events[i]["percent"].get<int>(), 99);
  }
  EXPECT_GE(events.size(), 5u) << "no progress while the body came";
  EXPECT_EQ(events[events.size() - 2],
            json(updater::progress_json(300000, 300000, 100, "installing", "Launching installer and restarting Brinvale...")));
  EXPECT_EQ(events.back()["phase"], "completed");
  EXPECT_EQ(events.back()["message"], "Update package opened \u2014 follow the installer prompts to finish updating.");
}

TEST_F(UpdateDownloadTest, WithoutContentLengthTheTotalIsZero) {
  peer_.set_routes({{"/a.deb", route({{"no_length", true}})}});
  const auto answer = download(peer_.url("/a.deb"), signature_);
  ASSERT_TRUE(answer.is_value()) << answer.error_message();
  const auto events = progress();
  // With no length announced there is nothing to work a percentage from, so both values stay 0
  // while the body comes. The real total appears only afterwards, in the event before the last,
  // when all bytes have been counted.
  for (const auto& e : events) {
    if (e["phase"] != "downloading") continue;
    EXPECT_EQ(e["totalBytes"], 0);
    EXPECT_EQ(e["percent"], 0);
  }
  EXPECT_EQ(events[events.size() - 2]["totalBytes"], 300000);
}

TEST_F(UpdateDownloadTest, RefusedAddressesAreNeverRequested) {
  const std::string off_list = "https://127.0.0.1:" + std::to_string(peer_.port()) + "/a.deb";
  peer_.set_routes({{"/moved.deb", {{"status", 302}, {"headers", {{"Location", off_list}}}}}, {"/a.deb", route()}});
  // The first address is allowed, so the refusal comes from checking the redirect's target before
  // following it. The prefix marks a failure after the request was begun; the addresses refused up
  // front below carry none.
  EXPECT_EQ(download(peer_.url("/moved.deb"), signature_).error_message(),
            "Failed to start update download: Update download host '127.0.0.1' is not in the trusted allowlist");
  EXPECT_EQ(download("http://localhost:" + std::to_string(peer_.port()) + "/a.deb", signature_).error_message(),
            "Update download URL must use HTTPS");
  EXPECT_EQ(download(off_list, signature_).error_message(),
            "Update download host '127.0.0.1' is not in the trusted allowlist");
  const json requests = peer_.requests();
  // Three downloads were tried but only the first hop of the redirect was asked for.
  ASSERT_EQ(requests.size(), 1u) << requests.dump();
  EXPECT_EQ(requests[0]["path"], "/moved.deb");
  EXPECT_EQ(requests[0]["user_agent"], "Brinvale/1.0.5 (linux; x86_64)");
  EXPECT_FALSE(stdfs::exists(opened_file()));

  peer_.set_routes({{"/gone.deb", {{"status", 404}}}});
  EXPECT_EQ(download(peer_.url("/gone.deb"), signature_).error_message(), "Download failed with HTTP status 404");
}

TEST_F(UpdateDownloadTest, ABadSignatureOpensNothingAndLeavesNoFile) {
  peer_.set_routes({{"/a.deb", route({{"piece_delay", 0}})}});
  std::string tampered = testing::file_contents(package_);
  // One flipped bit keeps the length the same, so only a check over the content can tell the two
  // files apart.
  tampered[1000] ^= 1;
  const stdfs::path other = stubs_.path() / "other.bin";
  std::ofstream(other, std::ios::binary) << tampered;
  // In order: a genuine signature of other content, none at all, an empty one, text that is not
  // base64, and well-formed base64 of only three bytes. All five give the same message.
  const std::optional<std::string> signatures[] = {sign(other), std::nullopt, "", "not base64!", "c2ln"};
  for (const auto& signature : signatures) {
    SCOPED_TRACE(signature.value_or("(none)"));
    EXPECT_EQ(download(peer_.url("/a.deb"), signature).error_message(), "Update package signature check failed");
    // The folder itself stays, but neither the package nor a partial file may be left in it.
    EXPECT_TRUE(stdfs::is_empty(version_dir()));
  }
  EXPECT_FALSE(stdfs::exists(opened_file()));
  for (const auto& e : progress()) EXPECT_EQ(e["phase"], "downloading");
}

TEST_F(UpdateDownloadTest, CancelEndsTheDownloadAndRemovesThePart) {
  // 4096 bytes at a time make 74 pieces, and a delay of 0.05 seconds for each gives some 3.7
  // seconds in which to cancel.
  peer_.set_routes({{"/a.deb", route({{"piece", 4096}, {"piece_delay", 0.05}})}});
  std::promise<app::Answer> answered;
  auto done = answered.get_future();
  // call_command blocks until the answer comes, so the download needs its own thread while this
  // one sends the second request and the cancel.
  std::thread runner([&] { answered.set_value(download(peer_.url("/a.deb"), signature_)); });
  const auto downloading = [&] {
    for (const auto& e : progress()) {
      if (e["message"] == "Downloading Brinvale v2.0.1...") return true;
    }
    return false;
  };
  // Waits for the message that follows the connecting one, so that the cancel meets a transfer
  // already under way.
  for (int i = 0; i < 1000 && !downloading(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(downloading());
  EXPECT_EQ(testing::call_command(app_, "app_download_and_install_update",
                                  {{"downloadUrl", peer_.url("/a.deb")}, {"version", "2.0.1"}})
                .error_message(),
            "An update download is already in progress");
  // The cancel command itself succeeds with null; the error goes to the download that was stopped.
  EXPECT_TRUE(testing::call_command(app_, "app_cancel_update_download").json_value().is_null());
  ASSERT_EQ(done.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  runner.join();
  EXPECT_EQ(done.get().error_message(), "Update download cancelled");
  EXPECT_TRUE(stdfs::is_empty(version_dir()));
  const auto events = progress();
  EXPECT_EQ(events.back()["phase"], "cancelled");
  EXPECT_EQ(events.back()["message"], "Update download cancelled.");
  EXPECT_EQ(events.back()["percent"], 0);
  EXPECT_FALSE(stdfs::exists(opened_file()));
  // If the flag stayed set after a cancel, every later download would be refused as already in
  // progress.
  EXPECT_FALSE(commands::updater::UPDATE_IN_PROGRESS.load());
}

TEST_F(UpdateDownloadTest, AnInstallerPackageEndsTheProgramAMomentAfterItOpens) {
  // The upper-case ending shows that the package type is recognised whatever its case.
  peer_.set_routes({{"/Brinvale-2.0.1.PKG", route({{"piece_delay", 0}})}});
  const auto answer = download(peer_.url("/Brinvale-2.0.1.PKG"), signature_);
  ASSERT_TRUE(answer.is_value()) << answer.error_message();
  EXPECT_EQ(progress().back()["phase"], "installing");  // no "completed": the program ends
  // The exit must come after the answer, so that the caller still receives it. The loop below then
  // allows 3 seconds for it.
  EXPECT_TRUE(app_->exit_codes_so_far().empty());
  for (int i = 0; i < 300 && app_->exit_codes_so_far().empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(app_->exit_codes_so_far(), std::vector<int>{0});
}

TEST_F(UpdateDownloadTest, AnArchiveIsUnpackedAfterItsCheckAndItsInstallerOpened) {
  const stdfs::path src = stubs_.path() / "src";
  stdfs::create_directories(src / "inner");
  std::ofstream(src / "inner" / "Brinvale.deb") << "deb";
  std::ofstream(src / "README") << "r";
  const stdfs::path archive = stubs_.path() / "pkg.tar.gz";
  testing::run_checked({"/bin/tar", "-czf", archive.string(), "-C", src.string(), "."});
  peer_.set_routes({{"/pkg.tar.gz", {{"status", 200}, {"body_file", archive.string()}}}});
  // The signature covers the archive, not the installer inside it, which is found one folder down
  // beside an unrelated README.
  const auto answer = download(peer_.url("/pkg.tar.gz"), sign(archive));
  ASSERT_TRUE(answer.is_value()) << answer.error_message();
  EXPECT_EQ(answer.json_value(), (version_dir() / "extracted" / "inner" / "Brinvale.deb").string());
  const auto events = progress();
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events[events.size() - 3]["phase"], "extracting");
  EXPECT_EQ(events[events.size() - 3]["message"], "Extracting update package...");
}

TEST_F(UpdateDownloadTest, TheVersionFolderMustBeThisUsersOwn) {
  peer_.set_routes({{"/a.deb", route({{"piece_delay", 0}})}});
  const stdfs::path elsewhere = stubs_.path() / "elsewhere";
  stdfs::create_directories(elsewhere);
  // A link in place of the version folder could lead the download elsewhere. It must be refused,
  // and its target must stay empty.
  stdfs::create_directory_symlink(elsewhere, version_dir());
  auto answer = download(peer_.url("/a.deb"), signature_);
  EXPECT_EQ(answer.error_message(),
            "Failed to create temporary update directory: '" + version_dir().string() + "' is not a folder");
  EXPECT_TRUE(stdfs::is_empty(elsewhere));
  stdfs::remove(version_dir());

  stdfs::create_directory(version_dir());
  stdfs::permissions(version_dir(), stdfs::perms::all);  // our own but open: narrowed
  ASSERT_TRUE(download(peer_.url("/a.deb"), signature_).is_value());
  struct stat st {};
  ASSERT_EQ(::lstat(version_dir().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);

  // The checks above have already run by now; without root only this last part is left out, though
  // the whole test is then reported as skipped.
  if (::geteuid() != 0) GTEST_SKIP() << "another user's folder needs root to make";
  stdfs::remove_all(version_dir());
  stdfs::create_directory(version_dir());
  // Any owner other than the effective user, here root, serves for this check.
  ASSERT_EQ(::chown(version_dir().c_str(), 65534, 65534), 0);
  EXPECT_EQ(download(peer_.url("/a.deb"), signature_).error_message(),
            "Failed to create temporary update directory: '" + version_dir().string() + "' belongs to another user");
}

TEST(UpdateFileNamesTest, NamesFromTheAddress) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://h/x/Setup-2.1.dmg?sig=1", "Setup-2.1.dmg"},   {"https://h/latest/", "Brinvale-Linux-v2.0.AppImage"},
      {"https://h/.hidden.pkg", "hidden.pkg"},                 {"https://h/setup.tgz", "Brinvale-Linux-v2.0.AppImage"},
      {"https://h/a/B r$i.AppImage", "Bri.AppImage"},          {"https://h/x.TAR.GZ", "x.TAR.GZ"},
      {"https://h/..deb", "Brinvale-Linux-v2.0.AppImage"},
  };
  // The name is the last part of the path with leading dots and unsuitable characters dropped: "B
  // r$i.AppImage" becomes "Bri.AppImage". The name built from platform and version steps in when
  // nothing usable is left. "..deb" shrinks to "deb", which has no ending, and .tgz is not an
  // accepted one.
  for (const auto& [url, name] : cases) EXPECT_EQ(updater::sanitize_update_filename(url, "2.0"), name) << url;
}

}  // namespace
}  // namespace brinvale
