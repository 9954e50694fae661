/*
 * Pins down the JSON that directory watcher pairings and external edit records convert to,
 * including key names, defaults and absent values. Ordered JSON is compared as text where key
 * order matters, and plain JSON by value where it does not.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "state/dir_watcher.h"
#include "state/external_edit.h"

namespace brinvale::state {
namespace {

TEST(RecordJsonTest, DirWatcherPairingKeepsFieldOrderAndWritesAbsentValuesAsNull) {
  DirWatcherPairing pairing;
  pairing.id = "watch-0a1b2c3d";
  pairing.session_id = "ssh-1";
  pairing.local_dir = "/home/me/site";
  pairing.remote_dir = "/var/www";
  pairing.ignore_patterns = {"*.tmp", ".git"};

  // Comparing the dumped text makes key order count. Fields not set above show their defaults:
  // enabled, status "watching", no uploads, and null for the three that have no value yet.
  EXPECT_EQ(nlohmann::ordered_json(pairing).dump(),
            R"({"id":"watch-0a1b2c3d","session_id":"ssh-1","local_dir":"/home/me/site","remote_dir":"/var/www",)"
            R"("enabled":true,"ignore_patterns":["*.tmp",".git"],"last_sync_time":null,"last_synced_file":null,)"
            R"("status":"watching","error":null,"files_uploaded":0})");

  pairing.enabled = false;
  // An empty list must be written as [], not as null or a missing key.
  pairing.ignore_patterns.clear();
  pairing.last_sync_time = 1700000000;
  pairing.last_synced_file = "index.html";
  pairing.status = "error";
  pairing.error = "permission denied";
  pairing.files_uploaded = 12;
  const nlohmann::json plain = pairing;  // the unordered flavour gets the same content
  // Plain nlohmann JSON does not keep insertion order, so this checks names and values only.
  EXPECT_EQ(plain, nlohmann::json::parse(R"({"id":"watch-0a1b2c3d","session_id":"ssh-1","local_dir":"/home/me/site",
      "remote_dir":"/var/www","enabled":false,"ignore_patterns":[],"last_sync_time":1700000000,
      "last_synced_file":"index.html","status":"error","error":"permission denied","files_uploaded":12})"));
}

TEST(RecordJsonTest, ExternalEditInfoKeepsFieldOrderAndWritesNoErrorAsNull) {
  ExternalEditInfo info;
  info.id = "ext-0a1b2c3d";
  info.session_id = "ssh-1";
  info.remote_path = "/etc/motd";
  info.local_path = "/tmp/brinvale_ext_edits/ssh-1/ext-0a1b2c3d/motd";
  info.filename = "motd";
  info.last_synced_at = 1700000000;

  // The error key is present even without an error, so a reader finds the same set of keys in both
  // states.
  EXPECT_EQ(nlohmann::ordered_json(info).dump(),
            R"({"id":"ext-0a1b2c3d","session_id":"ssh-1","remote_path":"/etc/motd",)"
            R"("local_path":"/tmp/brinvale_ext_edits/ssh-1/ext-0a1b2c3d/motd","filename":"motd",)"
            R"("last_synced_at":1700000000,"status":"watching","error":null})");

  info.status = "error";
  info.error = "connection lost";
  EXPECT_EQ(nlohmann::ordered_json(info)["error"], "connection lost");
}

}  // namespace
}  // namespace brinvale::sftp
