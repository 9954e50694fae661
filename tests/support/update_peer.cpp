/*
 * Runs a local HTTPS server as a child process and supplies the settings that make the updater
 * trust it. The certificates are made on first use and handed to the server script together with
 * files in the peer's temporary folder: routes go in through one file, while the request log and
 * the chosen port come back through others. Starting a peer does not change the settings, so a
 * test must pass the peer's address to set_update_base_url. The settings are shared by the whole
 * process, and a new base address stays until the next call.
 */
#include "support/update_peer.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "support/files.h"
#include "support/run_process.h"
#include "updater/settings.h"
#include "update_test_key.inc"  // written by CMake

extern char** environ;

namespace brinvale {
namespace {

namespace stdfs = std::filesystem;

std::mutex settings_mutex;
// The CA path must stay the one where update_peer_certs() puts ca.pem, or no certificate signed by
// that CA would be accepted.
updater::UpdateSettings test_settings{"https://localhost:1/update", "brinvale.test", {"localhost"},
                                      std::string(BRINVALE_UPDATE_TEST_CERTS) + "/ca.pem",
                                      kUpdateTestPublicKey};

void openssl(const std::vector<std::string>& args, const stdfs::path& cwd) {
  std::vector<std::string> argv{"/usr/bin/openssl"};
  argv.insert(argv.end(), args.begin(), args.end());
  testing::run_checked(argv, cwd);
}

void make_certs(const stdfs::path& dir) {
  const std::vector<std::string> ec = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
  // Places the shared key options between the subcommand and its own options: "req" becomes "req
  // -newkey ec ... -nodes -keyout ...". With -nodes the keys are unencrypted, so nothing asks for
  // a passphrase.
  auto with = [&](std::vector<std::string> head, std::vector<std::string> tail) {
    head.insert(head.end(), ec.begin(), ec.end());
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
  };
  openssl(with({"req", "-x509"}, {"-keyout", "ca.key", "-out", "ca.pem", "-days", "3650", "-subj",
                                 "/CN=Brinvale Test CA", "-addext", "basicConstraints=critical,CA:TRUE",
                                 "-addext", "keyUsage=critical,keyCertSign,cRLSign"}),
          dir);
  // Written before the signing step, which reads it through -extfile. The temporary stream closes
  // at the end of the statement, so the text is on disk by then.
  std::ofstream(dir / "server.ext") << "subjectAltName=DNS:localhost,IP:127.0.0.1\nbasicConstraints=CA:FALSE\n"
                                    << "extendedKeyUsage=serverAuth\n";
  openssl(with({"req"}, {"-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=localhost"}), dir);
  openssl({"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial", "-out",
           "server.pem", "-days", "3650", "-extfile", "server.ext"},
          dir);
  // It carries the same names as the server's certificate, so a client that refuses it does so for
  // lack of trust and not for a wrong host name.
  openssl(with({"req", "-x509"}, {"-keyout", "rogue.key", "-out", "rogue.pem", "-days", "3650", "-subj",
                                 "/CN=localhost", "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1"}),
          dir);
}

}  // namespace

namespace updater {

// The test program's update settings, in place of the build's.
const UpdateSettings& update_settings() {
  std::lock_guard lock(settings_mutex);
  return test_settings;
}

}  // namespace updater

namespace testing {

stdfs::path update_peer_certs() {
  const stdfs::path final_dir = BRINVALE_UPDATE_TEST_CERTS;
  // ca.pem can stand for the whole set because the folder appears by one rename, after every file
  // in it was made.
  if (stdfs::exists(final_dir / "ca.pem")) return final_dir;
  stdfs::create_directories(final_dir.parent_path());
  // Made aside and renamed into place: tests that start together never see half a set.
  const stdfs::path aside = final_dir.string() + ".tmp-" + std::to_string(::getpid());
  stdfs::remove_all(aside);
  stdfs::create_directories(aside);
  make_certs(aside);
  std::error_code ec;
  // Renaming onto a folder that is not empty fails, so the loser of a race drops its own set and
  // uses the winner's. The check for ca.pem below catches a rename that failed for another reason.
  stdfs::rename(aside, final_dir, ec);
  if (ec) stdfs::remove_all(aside);  // another test was first
  if (!stdfs::exists(final_dir / "ca.pem")) throw std::runtime_error("the update peer's certificates are missing");
  return final_dir;
}

void set_update_base_url(const std::string& url) {
  std::lock_guard lock(settings_mutex);
  test_settings.base_url = url;
}

ScopedUpdateCheckLimit::ScopedUpdateCheckLimit(std::chrono::milliseconds limit) {
  std::lock_guard lock(settings_mutex);
  old_ = test_settings.check_time_limit;
  test_settings.check_time_limit = limit;
}

ScopedUpdateCheckLimit::~ScopedUpdateCheckLimit() {
  std::lock_guard lock(settings_mutex);
  test_settings.check_time_limit = old_;
}

HttpsPeer::HttpsPeer(bool rogue) {
  const stdfs::path certs = update_peer_certs();
  // The routes file has to exist before the script gets its path. It holds an empty object until
  // the test sets routes.
  set_routes(nlohmann::json::object());
  const std::string cert = (certs / (rogue ? "rogue.pem" : "server.pem")).string();
  const std::string key = (certs / (rogue ? "rogue.key" : "server.key")).string();
  const std::string script = std::string(BRINVALE_SOURCE_DIR) + "/scripts/peers/https_server.py";
  const stdfs::path port_file = dir_.path() / "port";
  std::vector<std::string> argv{"/usr/bin/python3", script, cert, key, (dir_.path() / "routes.json").string(),
                                (dir_.path() / "requests.log").string(), port_file.string()};
  // These pointers lead into the strings of argv, which must stay unchanged until the spawn call
  // returns. The list ends with a null pointer, as posix_spawn requires.
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  if (::posix_spawn(&pid_, args[0], nullptr, nullptr, args.data(), environ) != 0) {
    throw std::runtime_error("cannot start the HTTPS peer");
  }
  // The port file is the sign that the server is up. The wait is at most 1000 rounds of 10 ms,
  // about ten seconds of sleep.
  for (int i = 0; i < 1000 && !stdfs::exists(port_file); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const std::string port = file_contents(port_file);
  if (port.empty()) throw std::runtime_error("the HTTPS peer did not start");
  port_ = static_cast<std::uint16_t>(std::stoi(port));
}

HttpsPeer::~HttpsPeer() {
  // With the initial -1, kill would signal every process it may reach. Waiting also reaps the
  // child before dir_, which is destroyed after this body, removes the files it uses.
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
}

std::string HttpsPeer::url(const std::string& path) const {
  return "https://localhost:" + std::to_string(port_) + path;
}

void HttpsPeer::set_routes(const nlohmann::json& routes) {
  const stdfs::path target = dir_.path() / "routes.json";
  // Written aside and renamed, so a request served meanwhile finds either the old routes or the
  // new ones, never half a file.
  std::ofstream(target.string() + ".tmp") << routes.dump();
  stdfs::rename(target.string() + ".tmp", target);
}

nlohmann::json HttpsPeer::requests() const {
  nlohmann::json list = nlohmann::json::array();
  std::istringstream lines(file_contents(dir_.path() / "requests.log"));
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty()) list.push_back(nlohmann::json::parse(line));
  }
  return list;
}

}  // namespace testing
}  // namespace brinvale
