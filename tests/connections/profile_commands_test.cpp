// The profile commands through the bridge, with no Secret Service on the bus: the file's
// layout, the reading rules of a profile, the list operations, and damaged profile files.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "connections/profile_fixture.h"
#include "support/files.h"

namespace brinvale {
namespace {

namespace stdfs = std::filesystem;
using nlohmann::json;
using testing::file_contents;
using testing::mode_of;
using testing::profile_args;
using testing::profile_file_record;
using testing::ProfileBridge;

// Makes the parent folders first, since a test may lay down a damaged file before the bridge has
// created its data folder. An existing file is replaced.
void write_file(const stdfs::path& path, const std::string& text) {
  stdfs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// The inner pair becomes a key and its value, so this is the object {"ok": value}. Tests compare
// it with the whole answer, and an unexpected extra key fails them.
json ok(json value) { return {{"ok", std::move(value)}}; }

TEST(ProfileCommands, SavesInTheFileLayoutWithPrivateModes) {
  ProfileBridge b;
  EXPECT_EQ(b.call("keychain_list_profiles"), ok(json::array()));
  EXPECT_FALSE(stdfs::exists(b.file())) << "listing creates no file";

  EXPECT_EQ(b.call("keychain_save_profile", {{"profile", profile_args("p1")}}), ok(profile_args("p1")));
  // The layout is compared byte for byte: records are joined by a comma and a line break, and no
  // line break follows the closing bracket.
  EXPECT_EQ(b.file_text(), "[\n" + profile_file_record("p1", false) + "\n]");
  EXPECT_EQ(mode_of(b.file()), 0600u);
  EXPECT_EQ(mode_of(b.data_dir()), 0700u);

  // secret null behaves like a missing secret: the flag stays as sent.
  auto flagged = profile_args("p2");
  // The flag is set though no secret is sent, to show that a save without a secret does not clear
  // it.
  flagged["has_saved_secret"] = true;
  EXPECT_EQ(b.call("keychain_save_profile", {{"profile", flagged}, {"secret", nullptr}}), ok(flagged));
  // An existing id keeps its place, a new one goes to the end.
  EXPECT_EQ(b.call("keychain_save_profile", {{"profile", profile_args("p1", "Renamed")}}),
            ok(profile_args("p1", "Renamed")));
  // "p1" was saved again after "p2" and is still first: a save replaces the record in place.
  EXPECT_EQ(b.file_text(),
            "[\n" + profile_file_record("p1", false, "Renamed") + ",\n" + profile_file_record("p2", true) + "\n]");
  EXPECT_EQ(testing::temporary_files_in(b.data_dir()), std::vector<std::string>{});

  EXPECT_EQ(b.call("keychain_list_profiles"), ok(json::array({profile_args("p1", "Renamed"), flagged})));
  EXPECT_EQ(b.call("keychain_delete_profile", {{"id", "p1"}}), ok(nullptr));
  // Deleting an id that is not in the list is a success and leaves the other record alone.
  EXPECT_EQ(b.call("keychain_delete_profile", {{"id", "never-saved"}}), ok(nullptr));
  EXPECT_EQ(b.file_text(), "[\n" + profile_file_record("p2", true) + "\n]");
  EXPECT_EQ(b.call("keychain_delete_profile", {{"id", "p2"}}), ok(nullptr));
  // An emptied list is written as "[]", without the line breaks that surround records.
  EXPECT_EQ(b.file_text(), "[]");
}

TEST(ProfileCommands, StampsCreationTimeOnce) {
  ProfileBridge b;
  const auto before = static_cast<std::uint64_t>(std::time(nullptr));
  // A creation time of 0 stands for "not set" and is replaced by the current time in seconds.
  auto saved = b.call("keychain_save_profile", {{"profile", profile_args("p1", "Web", 0)}});
  const auto stamped = saved["ok"]["created_at"].get<std::uint64_t>();
  // The clock is read before and after the save, so the stamp is held between two bounds and a
  // slow run does not fail.
  EXPECT_GE(stamped, before);
  EXPECT_LE(stamped, static_cast<std::uint64_t>(std::time(nullptr)));
  // Sent back with its stamp, the profile must return unchanged; a second stamping would lose the
  // real creation time.
  EXPECT_EQ(b.call("keychain_save_profile", {{"profile", saved["ok"]}}), saved);
}

TEST(ProfileCommands, ReadsProfilesByTheirRules) {
  ProfileBridge b;
  // Both helpers start from a valid profile and change one key, so an error can be put down to
  // that key.
  auto with = [](const char* key, json value) {
    auto p = profile_args("p1");
    p[key] = std::move(value);
    return p;
  };
  auto without = [](const char* key) {
    auto p = profile_args("p1");
    p.erase(key);
    return p;
  };
  struct Case {
    const char* name;
    json profile;
    const char* error_part;  // nullptr: accepted
  };
  // The port 65536 is one above the largest 16-bit value, and "22" as text is not converted. Null
  // is refused for the port and the name but accepted for the group, which is optional.
  const std::vector<Case> cases = {
      {"no host", without("host"), "missing field `host`"},
      {"no id", without("id"), "missing field `id`"},
      {"no username", without("username"), "missing field `username`"},
      {"null port", with("port", nullptr), "invalid type: null"},
      {"null name", with("name", nullptr), "invalid type: null"},
      {"port too large", with("port", 65536), "u16"},
      {"port as text", with("port", "22"), "invalid type"},
      {"group null", with("group", nullptr), nullptr},
      {"unknown key", with("colour", "red"), nullptr},
      {"only the required keys", json{{"id", "p1"}, {"host", "h"}, {"username", "u"}}, nullptr},
  };
  // The accepted cases share the id "p1", so each replaces the one before. The last has just the
  // required keys, and its record is the one examined after the loop.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto answer = b.call("keychain_save_profile", {{"profile", c.profile}});
    if (c.error_part == nullptr) {
      ASSERT_TRUE(answer.contains("ok")) << answer.dump();
    } else {
      ASSERT_TRUE(answer.contains("error")) << answer.dump();
      EXPECT_NE(answer["error"].get<std::string>().find(c.error_part), std::string::npos) << answer.dump();
    }
  }
  // The defaults fill what was left out; the unknown key is gone from the file.
  auto listed = b.call("keychain_list_profiles")["ok"];
  // One record shows that the refused profiles were not stored and the accepted ones did not pile
  // up.
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["protocol"], "sftp");
  EXPECT_EQ(listed[0]["auth_type"], "Password");
  EXPECT_EQ(listed[0]["port"], 22);
  EXPECT_EQ(listed[0]["name"], "");
  EXPECT_EQ(b.file_text().find("colour"), std::string::npos);

  // A key given twice is refused, in a saved profile and in an imported one.
  b.bridge().send_line(R"({"id":900,"cmd":"keychain_save_profile","args":{"profile":)"
                       R"({"id":"a","id":"b","host":"h","username":"u"}}})");
  // The request went out as raw text because a json object holds a key once; built as json, the
  // second "id" would be lost before sending.
  auto twice = b.bridge().read_message();
  EXPECT_NE(twice.value("error", "").find("duplicate field `id`"), std::string::npos) << twice.dump();
  b.bridge().send_line(R"({"id":901,"cmd":"keychain_import_profiles","args":{"replaceExisting":false,)"
                       R"("profiles":[{"id":"a","host":"h","host":"i","username":"u"}]}})");
  auto imported_twice = b.bridge().read_message();
  EXPECT_NE(imported_twice.value("error", "").find("duplicate field `host`"), std::string::npos)
      << imported_twice.dump();
}

TEST(ProfileCommands, RenamesProfilesAndGroups) {
  ProfileBridge b;
  // The groups differ by capitals or a leading blank, to show that a group is matched exactly.
  auto grouped = [](const std::string& id, json group) {
    auto p = profile_args(id);
    p["group"] = std::move(group);
    return p;
  };
  for (const auto& p : {grouped("a", "Prod"), grouped("b", "prod"), grouped("c", " Prod"), grouped("d", nullptr),
                        grouped("e", "Prod")}) {
    ASSERT_TRUE(b.call("keychain_save_profile", {{"profile", p}}).contains("ok"));
  }
  // The new name is trimmed. A blank one is accepted here and leaves the profile with an empty
  // name.
  EXPECT_EQ(b.call("keychain_rename_profile", {{"id", "a"}, {"newName", "  Web  "}})["ok"]["name"], "Web");
  EXPECT_EQ(b.call("keychain_rename_profile", {{"id", "a"}, {"newName", "   "}})["ok"]["name"], "");
  // Ids are compared with their capitals: "a" exists and "A" does not.
  EXPECT_EQ(b.call("keychain_rename_profile", {{"id", "A"}, {"newName", "x"}}),
            json({{"error", "Profile not found: A"}}));

  // The number is that of the matching profiles, "a" and "e", even when the new name equals the
  // old.
  EXPECT_EQ(b.call("keychain_rename_group", {{"oldName", "Prod"}, {"newName", "Prod"}}), ok(2));
  EXPECT_EQ(b.call("keychain_rename_group", {{"oldName", "Prod"}, {"newName", "  Live "}}), ok(2));
  EXPECT_EQ(b.call("keychain_rename_group", {{"oldName", "nothing"}, {"newName", "x"}}), ok(0));
  // A blank new name takes the profiles out of their group, so the group of "b" reads null below.
  EXPECT_EQ(b.call("keychain_rename_group", {{"oldName", "prod"}, {"newName", "  "}}), ok(1));
  json groups = json::array();
  // The answer is kept in a named object. Looping directly over b.call(...)["ok"] would, before
  // C++23, destroy the temporary answer while the loop still refers into it.
  const json listed = b.call("keychain_list_profiles")["ok"];
  for (const auto& p : listed) groups.push_back(p["group"]);
  // In saving order: "a" and "e" went to "Live", "b" lost its group, "c" kept its leading blank
  // and "d" had none from the start.
  EXPECT_EQ(groups, json({"Live", nullptr, " Prod", nullptr, "Live"}));
}

TEST(ProfileCommands, ImportsBatches) {
  ProfileBridge b;
  ASSERT_TRUE(b.call("keychain_save_profile", {{"profile", profile_args("kept")}}).contains("ok"));
  auto incoming = [](const std::string& id, const std::string& host, const std::string& name, std::uint64_t created) {
    auto p = profile_args(id, name, created);
    p["host"] = host;
    return p;
  };
  // Five entries for four rules: a blank id and a blank host are passed over, a blank name is made
  // up from user and host, and of two entries with one id the later wins.
  const json batch = {incoming(" ", "h", "n", 5), incoming("x", "   ", "n", 5), incoming("n1", "h1", "  ", 0),
                      incoming("dup", "h2", "first", 7), incoming("dup", "h3", "second", 7)};
  const auto before = static_cast<std::uint64_t>(std::time(nullptr));
  // Three are counted, "n1" and "dup" twice, though "dup" ends as one record; with "kept" the list
  // has three profiles.
  EXPECT_EQ(b.call("keychain_import_profiles", {{"profiles", batch}, {"replaceExisting", false}}), ok(3));
  auto listed = b.call("keychain_list_profiles")["ok"];
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[0]["id"], "kept");
  EXPECT_EQ(listed[1]["name"], "ann@h1");
  // An imported creation time of 0 is stamped like that of a save, while the 7 of "dup" is kept.
  EXPECT_GE(listed[1]["created_at"].get<std::uint64_t>(), before);
  EXPECT_EQ(listed[2]["name"], "second");
  EXPECT_EQ(listed[2]["created_at"], 7);

  // With replaceExisting the imported profiles become the whole list, and the three from before
  // are dropped.
  EXPECT_EQ(b.call("keychain_import_profiles", {{"profiles", json::array({incoming("only", "h", "o", 1)})},
                                                {"replaceExisting", true}}),
            ok(1));
  EXPECT_EQ(b.call("keychain_list_profiles")["ok"].size(), 1u);

  // Refused whole by the argument decoding: the file stays.
  const auto text = b.file_text();
  // replaceExisting has no default: leaving it out is an error, even with nothing to import.
  auto no_flag = b.call("keychain_import_profiles", {{"profiles", json::array()}});
  EXPECT_TRUE(no_flag.contains("error"));
  auto hostless = profile_args("h");
  hostless.erase("host");
  // The first profile is good, but one bad entry refuses the batch before the old list is
  // replaced.
  auto refused = b.call("keychain_import_profiles",
                        {{"profiles", json::array({profile_args("ok"), hostless})}, {"replaceExisting", true}});
  EXPECT_NE(refused.value("error", "").find("missing field `host`"), std::string::npos) << refused.dump();
  EXPECT_EQ(b.file_text(), text);
}

TEST(ProfileCommands, DamagedFilesAreReportedAndKept) {
  const std::string valid_record = profile_file_record("p1", false);
  struct Case {
    const char* name;
    std::string content;
    const char* error_start;
    bool backup;
  };
  // Content that can be read but not understood is reported as corrupt and backed up. The byte
  // 0xff cannot occur in UTF-8, so the last case already fails as a read error and gets no backup.
  const std::vector<Case> cases = {
      {"an object", R"({"id":"p1"})", "Corrupt profiles file '", true},
      {"truncated", "[\n" + valid_record.substr(0, valid_record.size() / 2), "Corrupt profiles file '", true},
      {"a record without host", R"([{"id":"p1","username":"u"}])", "Corrupt profiles file '", true},
      {"a null port", R"([{"id":"p1","host":"h","username":"u","port":null}])", "Corrupt profiles file '", true},
      {"a key twice", R"([{"id":"p1","id":"p2","host":"h","username":"u"}])", "Corrupt profiles file '", true},
      {"not UTF-8", "[\xff]", "Failed to read profiles file: ", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new bridge and home for each case, so a backup left by one is not taken for that of the
    // next.
    ProfileBridge b;
    write_file(b.file(), c.content);
    // One command that reads and two that change the list. The changing ones must stop at the read
    // error, for writing would replace the damaged file with a list lacking its profiles.
    for (const char* cmd : {"keychain_list_profiles", "keychain_save_profile", "keychain_rename_group"}) {
      SCOPED_TRACE(cmd);
      const json args = std::string(cmd) == "keychain_save_profile" ? json{{"profile", profile_args("new")}}
                        : std::string(cmd) == "keychain_rename_group" ? json{{"oldName", "a"}, {"newName", "b"}}
                                                                     : json::object();
      auto answer = b.call(cmd, args);
      ASSERT_TRUE(answer.contains("error")) << answer.dump();
      EXPECT_EQ(answer["error"].get<std::string>().rfind(c.error_start, 0), 0u) << answer.dump();
      EXPECT_EQ(b.file_text(), c.content);
    }
    const stdfs::path backup = b.data_dir() / "saved_connections.json.bak";
    if (c.backup) {
      // The backup holds the damaged bytes as they were, even after three commands have met them.
      EXPECT_EQ(file_contents(backup), c.content);
    } else {
      EXPECT_FALSE(stdfs::exists(backup));
    }
    // An import that replaces everything mends the file.
    EXPECT_EQ(b.call("keychain_import_profiles",
                     {{"profiles", json::array({profile_args("p1")})}, {"replaceExisting", true}}),
              ok(1));
    // A replacing import does not need the old list, so it succeeds where the other commands fail.
    EXPECT_EQ(b.file_text(), "[\n" + valid_record + "\n]");
  }
}

TEST(ProfileCommands, BlankFilesAndAFolderInPlaceOfTheFile) {
  // A file of nothing but blanks counts as an empty list, not as a corrupt one, and listing does
  // not rewrite it.
  for (const std::string blank : {"", "  \n\t \n"}) {
    ProfileBridge b;
    write_file(b.file(), blank);
    EXPECT_EQ(b.call("keychain_list_profiles"), ok(json::array()));
    EXPECT_EQ(b.file_text(), blank);
  }
  ProfileBridge b;
  // Creating "inside" makes a folder at the file's own path, and one that is not empty.
  stdfs::create_directories(b.file() / "inside");
  EXPECT_EQ(b.call("keychain_list_profiles"), json({{"error", "Failed to read profiles file: Is a directory"}}));
  EXPECT_EQ(b.call("keychain_save_profile", {{"profile", profile_args("p1")}}),
            json({{"error", "Failed to read profiles file: Is a directory"}}));
  EXPECT_TRUE(stdfs::is_directory(b.file() / "inside"));
  // A replacing import cannot rename over a folder either: the folder stays, no temporary file.
  auto answer = b.call("keychain_import_profiles", {{"profiles", json::array()}, {"replaceExisting", true}});
  // This import does not read the old list, so it gets as far as the last step, where the system
  // refuses to rename a file over a folder.
  EXPECT_EQ(answer.value("error", "").rfind("Failed to atomically replace '", 0), 0u) << answer.dump();
  EXPECT_TRUE(stdfs::is_directory(b.file() / "inside"));
  // The new content was meant for a temporary file first; a failed rename must not leave it
  // behind.
  EXPECT_EQ(testing::temporary_files_in(b.data_dir()), std::vector<std::string>{});
}

// A file whose status cannot be read (here a link to itself) is not a missing file: the
// list is an error and a save does not write a list without the profiles it could not read.
TEST(ProfileCommands, AFileThatCannotBeLookedAtIsNotAnEmptyList) {
  ProfileBridge b;
  stdfs::create_directories(b.data_dir());
  // The link's target is its own name in the same folder, so following it ends in the system's
  // "too many levels" error and not in "no such file".
  stdfs::create_symlink(b.file().filename(), b.file());
  const json unreadable = {{"error", "Failed to read profiles file: Too many levels of symbolic links"}};
  EXPECT_EQ(b.call("keychain_list_profiles"), unreadable);
  EXPECT_EQ(b.call("keychain_save_profile", {{"profile", profile_args("p1")}}), unreadable);
  // A save that went through would have renamed a new file over the link.
  EXPECT_TRUE(stdfs::is_symlink(b.file()));
}

TEST(ProfileCommands, NoSecretServiceAnswersWithinFiveSeconds) {
  ProfileBridge b;
  struct Case {
    const char* cmd;
    json args;
    const char* error_start;  // nullptr: answers ok
  };
  // The order counts: "p2" is saved with a blank secret, which needs no keyring, and is then
  // deleted. Reading or storing a real secret does need it and must fail with an error instead of
  // hanging.
  const std::vector<Case> cases = {
      {"keychain_get_secret", {{"id", "p1"}}, "Keyring error: "},
      {"keychain_save_profile", {{"profile", profile_args("p1")}, {"secret", "pw"}}, "Keyring error: "},
      {"keychain_save_profile", {{"profile", profile_args("p2")}, {"secret", "  "}}, nullptr},
      {"keychain_delete_profile", {{"id", "p2"}}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cmd);
    // The steady clock is not moved by changes to the system time, so the limit measures real
    // waiting.
    const auto start = std::chrono::steady_clock::now();
    auto answer = b.call(c.cmd, c.args);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    if (c.error_start == nullptr) {
      EXPECT_TRUE(answer.contains("ok")) << answer.dump();
    } else {
      EXPECT_EQ(answer.value("error", "").rfind(c.error_start, 0), 0u) << answer.dump();
    }
  }
  // The failed save wrote nothing; the blank one recorded no secret.
  EXPECT_EQ(b.file_text(), "[]");
}

// Two running copies of the program on one home: every save either answered ok is on the disk.
TEST(ProfileCommands, TwoBridgesSavingAtOnceKeepEverySaveAnsweredOk) {
  ProfileBridge b;
  // A second process on the same home, so both rewrite one profiles file. A save that read the
  // list before the other's write and wrote after it would lose a profile.
  testing::BridgeProcess other(b.home());
  constexpr int kEach = 40;
  for (int i = 0; i < kEach; ++i) {
    // Requests go out without waiting for answers, which keeps both processes busy at the same
    // time.
    for (auto* bridge : {&b.bridge(), &other}) {
      // The ids differ between the bridges and the rounds, so no save replaces another and each
      // one must add a record.
      const std::string id = (bridge == &other ? "b" : "a") + std::to_string(i);
      bridge->send({{"id", i}, {"cmd", "keychain_save_profile"}, {"args", {{"profile", profile_args(id)}}}});
    }
    // Vault saves run in the second bridge alongside its profile saves. Their numbers start at
    // 1000 to stay apart from the 0 to 39 of the profiles.
    other.send({{"id", 1000 + i}, {"cmd", "vault_save_file"}, {"args", {{"content", std::string(4000 + i, 'v')}}}});
  }
  std::vector<std::string> answered_ok;
  std::vector<json> failures;
  for (auto* bridge : {&b.bridge(), &other}) {
    // The second bridge got two requests a round and owes 80 answers, the first owes 40.
    const int expected = bridge == &other ? 2 * kEach : kEach;
    for (int answered = 0; answered < expected;) {
      const json message = bridge->read_message(std::chrono::seconds(30));
      // Messages without a number are events and do not count as answers.
      if (!message.contains("id")) continue;
      ++answered;
      if (!message.contains("ok")) {
        failures.push_back(message);
      } else if (message["ok"].is_object()) {
        answered_ok.push_back(message["ok"]["id"]);
      }
    }
  }
  // The text after the check is evaluated only when the check fails, so front() is not called on
  // an empty list.
  EXPECT_TRUE(failures.empty()) << failures.front().dump();
  std::vector<std::string> on_disk;
  for (const auto& profile : json::parse(b.file_text())) on_disk.push_back(profile["id"]);
  std::sort(answered_ok.begin(), answered_ok.end());
  std::sort(on_disk.begin(), on_disk.end());
  // Both lists are sorted first, because the order in which the two processes got their saves in
  // is not fixed.
  EXPECT_EQ(on_disk, answered_ok);
  EXPECT_EQ(answered_ok.size(), 2u * kEach);
  // Nothing of the writes is left beside the files.
  EXPECT_EQ(testing::names_in(b.data_dir()),
            (std::vector<std::string>{".saved_connections.json.lock", "logs", "saved_connections.json", "vault.json"}));
}

TEST(ProfileCommands, KillingTheBridgeDuringSavesLeavesALoadableFile) {
  testing::TempDir home("profiles-kill");
  // Set before the bridges start, since a process takes its environment at launch. The path names
  // a socket that does not exist.
  testing::ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (home.path() / "no-bus").string());
  const stdfs::path file = home.path() / "data" / "com.brinvale.desktop" / "saved_connections.json";
  // The fixed seed repeats the same burst sizes and delays in every run, but how far the saves get
  // before a kill still depends on the machine.
  std::mt19937 random(12345);
  int sent = 0;
  json saved = json::array();  // the list on the disk
  while (sent < 200) {
    // A burst of saves, each making the list one longer, killed at a random moment.
    {
      testing::BridgeProcess bridge(home.path());
      // Up to 20 saves are sent with no answer awaited and the kill comes 0 to 20 milliseconds
      // later, so it can fall before, during or after the writes.
      const int burst = std::uniform_int_distribution<int>(1, 20)(random);
      for (int i = 0; i < burst; ++i) {
        bridge.send({{"id", i},
                     {"cmd", "keychain_save_profile"},
                     {"args", {{"profile", profile_args("p" + std::to_string(sent + i))}}}});
      }
      std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 20000)(random)));
      ::kill(bridge.pid(), SIGKILL);
      // Waits until the killed process is gone, so that it cannot write while the reader looks at
      // the file.
      bridge.wait();
      // Saves that were cut off count too, so the next burst starts with unused ids and its saves
      // lengthen the list instead of replacing records.
      sent += burst;
    }
    // The file loads, and holds the list before the burst or one that saves of it (which run
    // in any order) made longer.
    testing::BridgeProcess reader(home.path());
    auto listed = reader.call(1, "keychain_list_profiles");
    ASSERT_TRUE(listed.contains("ok")) << listed.dump() << "\n" << file_contents(file);
    const json& list = listed["ok"];
    // A kill may lose saves of the latest burst, but not profiles that were on the disk before it.
    ASSERT_GE(list.size(), saved.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
      // Earlier profiles keep their place and content. What follows them must be complete records,
      // compared with the profile built from the same id.
      if (i < saved.size()) {
        ASSERT_EQ(list[i], saved[i]);
      } else {
        ASSERT_EQ(list[i], profile_args(list[i]["id"].get<std::string>()));
      }
    }
    // The file may be missing if the first bursts were killed before a save reached the disk; the
    // list is then empty.
    if (stdfs::exists(file)) {
      ASSERT_EQ(json::parse(file_contents(file)), list);
    }
    saved = list;
  }
}

}  // namespace
}  // namespace brinvale
