// Answers and events leave the bridge with each record's keys in the record's own order
// (the page and scripts that read the lines see the fields as the records list them), read
// here from the lines exactly as the bridge printed them.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/ssh_bridge.h"
#include "support/temp_dir.h"

namespace brinvale {
namespace {

namespace stdfs = std::filesystem;
using nlohmann::json;
using namespace testing;

// Sends a call and answers every line printed up to its answer, keyed by the answer's label
// or the event's name (the first of each name), as the bridge wrote them. `on_event` may send
// further requests.
void call_raw(BridgeProcess& bridge, int id, const std::string& label, const std::string& cmd, const json& args,
              std::map<std::string, std::string>& lines,
              const std::function<void(const json& event)>& on_event = {}) {
  bridge.send({{"id", id}, {"cmd", cmd}, {"args", args}});
  for (;;) {
    // The limit applies to each line, not to the whole call, so a long transfer that keeps
    // printing events does not run out of time.
    std::string line = bridge.read_line(std::chrono::seconds(60));
    const json message = json::parse(line);
    if (message.contains("id") && message["id"] == id) {
      // emplace keeps the first line stored under a name, so a label must not be used for two
      // calls. Moving the line is fine here because message holds its own parsed copy.
      lines.emplace(label, std::move(line));
      return;
    }
    // Drops answers to other ids, such as the one to the host-key reply that the connect callback
    // sends with id 1000.
    if (!message.contains("event")) continue;
    lines.emplace(message["event"].get<std::string>(), std::move(line));
    if (on_event) on_event(message);
  }
}

// The keys of the object at `pointer` in the order the text gives them.
std::vector<std::string> keys_at(const std::string& line, const std::string& pointer) {
  // ordered_json keeps members as the text lists them. The plain json type sorts them by name,
  // which would hide the very order under test.
  const auto document = nlohmann::ordered_json::parse(line);
  std::vector<std::string> keys;
  // An empty pointer selects the whole document, which is how the error answer's own keys are
  // read. A pointer to something absent throws and fails the test.
  for (const auto& member : document.at(nlohmann::ordered_json::json_pointer(pointer)).items()) {
    keys.push_back(member.key());
  }
  return keys;
}

void write_file(const stdfs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// Runs one call for each kind of record first, collecting the raw lines, and compares key orders
// only afterwards. Later calls depend on the session id from the first.
TEST(BridgeKeyOrder, AnswersAndEventsKeepTheirRecordsKeyOrder) {
  if (!ssh_peers_available()) GTEST_SKIP() << "needs root and OpenSSH";
  SshdPeer peer;
  TempDir home("key-order-home");
  TempDir remote("key-order-remote");
  TempDir local("key-order-local");
  stdfs::create_directory(remote.path() / "sub");
  write_file(remote.path() / "report.txt", "twelve bytes");
  write_file(remote.path() / "sub" / "inner.txt", "inner");
  // Opened to all users so that access to these folders does not depend on which account the
  // session logs in as.
  stdfs::permissions(remote.path(), stdfs::perms::all);
  stdfs::permissions(remote.path() / "sub", stdfs::perms::all);
  stdfs::permissions(local.path(), stdfs::perms::all);
  write_file(local.path() / "notes.txt", "local");

  BridgeProcess bridge(home.path());
  std::map<std::string, std::string> lines;
  int id = 0;
  // The prompt arrives while ssh_connect is still unanswered, so the reply has to be sent from the
  // callback; waiting for call_raw to return first would leave the prompt open. Note that the
  // event spells the field request_id and the command takes requestId.
  call_raw(bridge, ++id, "ssh_connect", "ssh_connect", connect_args(peer, password_auth()), lines,
           [&](const json& event) {
             if (event["event"] != "ssh:host_key_prompt") return;
             bridge.send({{"id", 1000}, {"cmd", "ssh_host_key_respond"},
                          {"args", {{"requestId", event["payload"]["request_id"]}, {"accept", true}}}});
           });
  const json connected = json::parse(lines.at("ssh_connect"));
  ASSERT_TRUE(connected.contains("ok")) << connected;
  const std::string session = connected["ok"];

  call_raw(bridge, ++id, "ssh_list_sessions", "ssh_list_sessions", json::object(), lines);
  call_raw(bridge, ++id, "sftp_list_remote", "sftp_list_remote",
           {{"sessionId", session}, {"path", (remote.path() / "sub").string()}}, lines);
  // Listed before the download below adds report.txt, so notes.txt is the only entry and /ok/1/0
  // is certain to be it.
  call_raw(bridge, ++id, "sftp_list_local", "sftp_list_local", {{"dirPath", local.path().string()}}, lines);
  // The transfer id becomes part of the event name, which is why the table looks for
  // "sftp:progress:t-1". Only the first progress event is kept.
  call_raw(bridge, ++id, "sftp_download", "sftp_download",
           {{"sessionId", session}, {"transferId", "t-1"}, {"remotePath", (remote.path() / "report.txt").string()},
            {"localPath", (local.path() / "report.txt").string()}},
           lines);
  // The folder sub holds one file, so the result has an entry at both /ok/files/0 and
  // /ok/directories/0, the latter being sub itself.
  call_raw(bridge, ++id, "sftp_crawl_remote_paths", "sftp_crawl_remote_paths",
           {{"sessionId", session}, {"paths", {(remote.path() / "sub").string()}},
            {"targetLocalDir", local.path().string()}, {"crawlId", "c-1"}},
           lines);
  call_raw(bridge, ++id, "sftp_check_conflict", "sftp_check_conflict",
           {{"sessionId", session}, {"path", (remote.path() / "report.txt").string()}, {"isRemote", true}}, lines);
  call_raw(bridge, ++id, "unknown command", "no_such_command", json::object(), lines);

  // Several rows may read the same line at different places: the crawl answer serves for its
  // result, its file task and its folder. A new row needs a call above that produces its line.
  const struct {
    const char* record;
    const char* line;     // the answer's label or the event's name
    const char* pointer;  // where the record sits in the line
    std::vector<std::string> keys;
  } cases[] = {
      {"host-key prompt", "ssh:host_key_prompt", "/payload",
       {"request_id", "host", "port", "algorithm", "fingerprint", "status", "old_fingerprint"}},
      {"session row", "ssh_list_sessions", "/ok/0", {"session_id", "host", "port", "username", "protocol"}},
      {"remote listing entry", "sftp_list_remote", "/ok/1/0",
       {"name", "path", "is_dir", "is_symlink", "symlink_target", "size", "modified", "permissions", "owner", "group"}},
      {"local listing entry", "sftp_list_local", "/ok/1/0",
       {"name", "path", "is_dir", "is_symlink", "symlink_target", "size", "modified"}},
      {"transfer progress", "sftp:progress:t-1", "/payload",
       {"transfer_id", "file_name", "direction", "bytes_transferred", "total_bytes", "speed_bytes_per_sec",
        "is_complete", "error"}},
      {"crawl result", "sftp_crawl_remote_paths", "/ok", {"files", "directories", "failed"}},
      {"crawl file task", "sftp_crawl_remote_paths", "/ok/files/0", {"remote_path", "local_path", "file_name", "size"}},
      {"crawl folder", "sftp_crawl_remote_paths", "/ok/directories/0", {"remote_path", "local_path", "dir_name"}},
      {"crawl batch", "sftp:crawl:remote_batch", "/payload", {"crawl_id", "files", "total_files", "total_directories"}},
      {"crawl progress", "sftp:crawl:progress", "/payload", {"scan_type", "files", "directories"}},
      {"conflict check", "sftp_check_conflict", "/ok", {"exists", "size", "modified"}},
      {"error answer", "unknown command", "", {"id", "error"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.record);
    // Stops here if the line never came, since at() below would otherwise throw without saying
    // which record was affected.
    ASSERT_EQ(lines.count(c.line), 1u) << "no line " << c.line;
    // Comparing whole vectors rejects a missing or an additional key as well as a changed order.
    EXPECT_EQ(keys_at(lines.at(c.line), c.pointer), c.keys) << lines.at(c.line);
  }
}

}  // namespace
}  // namespace brinvale
