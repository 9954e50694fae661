// The trusted-host file on disk: where it lives, how it is rewritten, what a damaged file
// does, and trusts from several threads at once.
#include "ssh/known_hosts_store.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <thread>
#include <vector>

#include "support/files.h"
#include "support/temp_dir.h"

namespace brinvale::ssh::known_hosts {
namespace {

using testing::ScopedEnv;
using testing::TempDir;
using testing::temporary_files_in;

// Runs check and trust against a real file below a temporary data folder, which the fixture
// selects through XDG_DATA_HOME. The file's bytes are compared after each kind of rewrite, and
// failures are turned into their message text by error_of, so that the tests can also look at what
// was left on disk. The last two tests let threads and then processes trust keys at the same time
// and load the file once all have finished, to count what survived.
constexpr const char* kEd = "SHA256:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";
constexpr const char* kEdNew = "SHA256:BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB";

// Reads raw bytes, white space included, so comparisons are exact. A file that cannot be opened
// gives an empty string.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The temporary stream is closed at the end of the statement, so the whole text is in the file
// before the next call reads it. Earlier content is replaced.
void write_file(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Returns the message of a std::runtime_error, or the marker "no error" when the action returns
// normally. Exceptions of other types pass through and fail the test.
std::string error_of(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::runtime_error& e) {  // StoreError, or KnownHostsWriteError of save_to
    return e.what();
  }
  return "no error";
}

class KnownHostsStoreTest : public ::testing::Test {
 protected:
  // The members below are built from this path, so it must be declared first. Destruction runs in
  // reverse, so the environment override goes before the folder it points to.
  TempDir home_{"known-hosts"};
  ScopedEnv data_home_{"XDG_DATA_HOME", (home_.path() / "data").string()};
  std::filesystem::path folder_ = home_.path() / "data" / "com.brinvale.desktop";
  std::filesystem::path file_ = folder_ / "known_hosts.json";
};

TEST_F(KnownHostsStoreTest, FirstTrustCreatesTheFolderAndTheFileWithOneEntry) {
  EXPECT_EQ(check("example.com:22", "ssh-ed25519", kEd), HostKeyStatus::unknown());
  EXPECT_TRUE(std::filesystem::is_directory(folder_));  // the check created the folder
  EXPECT_FALSE(std::filesystem::exists(file_));         // but never writes the file

  trust("example.com:22", "ssh-ed25519", kEd);
  EXPECT_EQ(store_path(), file_);
  EXPECT_EQ(read_file(file_),
            "{\n"
            "  \"hosts\": {\n"
            "    \"example.com:22\": [\n"
            "      {\n"
            "        \"algorithm\": \"ssh-ed25519\",\n"
            "        \"fingerprint\": \"SHA256:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA\"\n"
            "      }\n"
            "    ]\n"
            "  }\n"
            "}");
  // No temporary file may stay behind beside the finished one.
  EXPECT_EQ(temporary_files_in(folder_), std::vector<std::string>{});
  EXPECT_EQ(check("example.com:22", "ssh-ed25519", kEd), HostKeyStatus::trusted());
  // A changed verdict carries the stored fingerprint, not the offered one. The next line shows
  // that the port is part of the identity: 2222 knows nothing of the key trusted for 22.
  EXPECT_EQ(check("example.com:22", "ssh-ed25519", kEdNew), HostKeyStatus::changed(kEd));
  EXPECT_EQ(check("example.com:2222", "ssh-ed25519", kEd), HostKeyStatus::unknown());
}

TEST_F(KnownHostsStoreTest, EachTrustKeepsWhatTheFileHeldAndDropsUnknownMembers) {
  std::filesystem::create_directories(folder_);
  // The file starts with one ssh-rsa key for z:22 and two members the store does not know, "note"
  // and "extra". The first trust adds a host that sorts before z:22, the second appends another
  // algorithm to the list of z:22; both unknown members are gone afterwards.
  write_file(file_, R"({"hosts":{"z:22":[{"algorithm":"ssh-rsa","fingerprint":"r","note":"x"}]},"extra":true})");
  trust("a:22", "ssh-ed25519", kEd);
  trust("z:22", "ssh-ed25519", kEdNew);
  EXPECT_EQ(read_file(file_),
            "{\n  \"hosts\": {\n"
            "    \"a:22\": [\n      {\n        \"algorithm\": \"ssh-ed25519\",\n"
            "        \"fingerprint\": \"" + std::string(kEd) + "\"\n      }\n    ],\n"
            "    \"z:22\": [\n      {\n        \"algorithm\": \"ssh-rsa\",\n        \"fingerprint\": \"r\"\n      },\n"
            "      {\n        \"algorithm\": \"ssh-ed25519\",\n"
            "        \"fingerprint\": \"" + std::string(kEdNew) + "\"\n      }\n    ]\n"
            "  }\n}");
}

TEST_F(KnownHostsStoreTest, ADamagedFileIsKeptCopiedAsideAndRefusesChecksAndTrusts) {
  std::filesystem::create_directories(folder_);
  const std::string damaged = R"({"hosts":{"a:22":[{"algorithm":"ssh-ed25519"}]}})";  // no fingerprint
  write_file(file_, damaged);
  const auto backup = folder_ / "known_hosts.json.bak";

  const std::string checked = error_of([] { check("a:22", "ssh-ed25519", kEd); });
  // rfind with start position 0 can match only at the beginning, so a result of 0 means the
  // message has this prefix.
  EXPECT_EQ(checked.rfind("Could not verify host key: '" + file_.string() + "' is not a valid trusted-host file: ", 0),
            0u)
      << checked;
  // The message also names the member that is missing.
  EXPECT_NE(checked.find("fingerprint"), std::string::npos) << checked;
  EXPECT_EQ(read_file(backup), damaged);

  // Trust reads the file before writing and stops at the damage. Starting from an empty document
  // instead would wipe out the stored hosts. Its message has a different beginning from that of
  // check.
  const std::string trusted = error_of([] { trust("a:22", "ssh-ed25519", kEd); });
  EXPECT_EQ(trusted.rfind("Failed to read known hosts: '" + file_.string() + "'", 0), 0u) << trusted;
  EXPECT_EQ(read_file(file_), damaged);
  EXPECT_EQ(temporary_files_in(folder_), std::vector<std::string>{});

  // A later damage does not replace the first copy.
  write_file(file_, "not json");
  EXPECT_NE(error_of([] { check("a:22", "ssh-ed25519", kEd); }), "no error");
  EXPECT_EQ(read_file(backup), damaged);
  EXPECT_EQ(read_file(file_), "not json");
}

TEST_F(KnownHostsStoreTest, AFileThatCannotBeReadIsNotTakenForAnEmptyOne) {
  // Linux lets a folder be opened for reading and fails the read itself, so this reaches the error
  // path behind a successful open. An empty result here would make known hosts look unknown.
  std::filesystem::create_directories(file_);  // a folder where the file should be
  const std::string checked = error_of([] { check("a:22", "ssh-ed25519", kEd); });
  EXPECT_EQ(checked.rfind("Could not verify host key: '" + file_.string() + "' cannot be read: Is a directory", 0), 0u)
      << checked;
  EXPECT_NE(error_of([] { trust("a:22", "ssh-ed25519", kEd); }), "no error");
  EXPECT_TRUE(std::filesystem::is_directory(file_));
}

TEST_F(KnownHostsStoreTest, WriteFailuresLeaveThePreviousFile) {
  // No folder to write into.
  const auto elsewhere = home_.path() / "missing" / "known_hosts.json";
  // trust_at does not create the missing parent folder, and the system's reason ends up in the
  // message.
  EXPECT_EQ(error_of([&] { trust_at(elsewhere, "a:22", "ssh-ed25519", kEd); }),
            "Failed to write known hosts: No such file or directory");

  // A non-empty folder in the file's place: the write works, the rename does not, and the
  // new file is removed.
  const auto blocked = home_.path() / "blocked" / "known_hosts.json";
  std::filesystem::create_directories(blocked / "inside");
  KnownHosts document;
  document.trust("a:22", "ssh-ed25519", kEd);
  const std::string persisted = error_of([&] { document.save_to(blocked); });
  EXPECT_EQ(persisted.rfind("Failed to persist known hosts: ", 0), 0u) << persisted;
  EXPECT_EQ(temporary_files_in(blocked.parent_path()), std::vector<std::string>{});
  EXPECT_TRUE(std::filesystem::is_directory(blocked / "inside"));
}

TEST_F(KnownHostsStoreTest, AFolderThatCannotBeCreatedFailsTheCheck) {
  std::filesystem::create_directories(home_.path() / "data");
  // A regular file occupies the folder's path, so creating the directory must fail, and check
  // reports that instead of giving a verdict.
  write_file(home_.path() / "data" / "com.brinvale.desktop", "a file, not a folder");
  const std::string checked = error_of([] { check("a:22", "ssh-ed25519", kEd); });
  EXPECT_EQ(checked.rfind("Failed to create app data directory: ", 0), 0u) << checked;
}

TEST_F(KnownHostsStoreTest, TrustsFromManyThreadsAtOnceLoseNoEntry) {
  constexpr int kThreads = 8;
  constexpr int kPerThread = 10;
  std::mutex errors_mutex;
  std::vector<std::string> errors;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        // Ids are distinct per thread and round, so the 8 threads make 80 hosts with two
        // algorithms each. Every one of the 160 trusts rewrites the shared file; if two overlapped
        // without ordering, the later write would lose the other's entry.
        const std::string id = "host-" + std::to_string(t) + "-" + std::to_string(i) + ":22";
        const std::string error = error_of([&] {
          trust(id, "ssh-ed25519", kEd);
          trust(id, "ecdsa-sha2-nistp256", kEdNew);
          check(id, "ssh-ed25519", kEd);  // never sees a half-written file
        });
        if (error != "no error") {
          // The vector is shared by all the threads, so appending needs the lock. After the joins
          // it is read without one.
          std::lock_guard lock(errors_mutex);
          errors.push_back(error);
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // The streamed message is evaluated only when the expectation fails, so front() is not called on
  // an empty vector.
  EXPECT_TRUE(errors.empty()) << errors.front();

  const auto document = KnownHosts::load_from(file_);
  EXPECT_EQ(document.hosts.size(), static_cast<std::size_t>(kThreads * kPerThread));
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kPerThread; ++i) {
      const std::string id = "host-" + std::to_string(t) + "-" + std::to_string(i) + ":22";
      // Counting hosts alone would miss a lost second algorithm, so both entries of each id are
      // checked.
      EXPECT_EQ(document.evaluate(id, "ssh-ed25519", kEd), HostKeyStatus::trusted()) << id;
      EXPECT_EQ(document.evaluate(id, "ecdsa-sha2-nistp256", kEdNew), HostKeyStatus::trusted()) << id;
    }
  }
}

// Two running copies of the program accepting keys at once: each copy's keys are all kept.
TEST_F(KnownHostsStoreTest, TrustsFromTwoProcessesAtOnceLoseNoEntry) {
  constexpr int kPerProcess = 40;
  std::filesystem::create_directories(folder_);
  std::vector<pid_t> children;
  for (int p = 0; p < 2; ++p) {
    // After the fork each process has its own copy of any mutex, so a lock held in memory cannot
    // order these writers. Both children inherit the environment and therefore write the same
    // file.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // A failed expectation in a child would stay in the child's memory, so failures are counted
      // and passed on as the exit status. Leaving through _exit also skips the destructors, which
      // keeps the child from tearing down the fixture the parent still uses.
      int failed = 0;
      for (int i = 0; i < kPerProcess; ++i) {
        if (error_of([&] { trust("p" + std::to_string(p) + "-" + std::to_string(i) + ":22", "ssh-ed25519", kEd); }) !=
            "no error") {
          ++failed;
        }
      }
      ::_exit(failed == 0 ? 0 : 1);
    }
    children.push_back(child);
  }
  for (const pid_t child : children) {
    int status = 0;
    // Both children must have ended before the file is loaded, or the count could be taken too
    // early.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a trust failed in process " << child;
  }
  const auto document = KnownHosts::load_from(file_);
  // Ids run from p0-0:22 to p1-39:22, so 2 * 40 = 80 hosts are expected.
  EXPECT_EQ(document.hosts.size(), 2u * kPerProcess);
  EXPECT_EQ(temporary_files_in(folder_), std::vector<std::string>{});
}

}  // namespace
}  // namespace brinvale::ssh::known_hosts
