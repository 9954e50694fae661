#pragma once
// A bridge with an FTP session on the tests' scripted server (see tests/ftp/scripted_ftp_server.py),
// opened by each test with its own scenario.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "ssh/terminal_bridge.h"
#include "support/bridge_process.h"
#include "support/ftp_peers.h"
#include "support/temp_dir.h"

namespace brinvale::testing {

class ScriptedFtpSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto why = ftp_peers_unavailable(); !why.empty()) GTEST_SKIP() << why;
  }
  // Starts the server with the scenario and logs a new bridge in on it (plain FTP).
  void open(const nlohmann::json& scenario) {
    server_ = std::make_unique<ScriptedFtpServer>(scenario);
    process_ = std::make_unique<BridgeProcess>(home_.path());
    bridge_ = std::make_unique<TerminalBridge>(*process_);
    const nlohmann::json opened = bridge_->call("ftp_connect", {{"host", "127.0.0.1"},
                                                                 {"port", server_->port()},
                                                                 {"username", ScriptedFtpServer::kUser},
                                                                 {"password", ScriptedFtpServer::kPassword},
                                                                 {"secure", false}});
    ASSERT_TRUE(opened.contains("ok")) << opened;
    session_ = opened["ok"].get<std::string>();
  }

  TempDir home_{"ftp-scripted-home"};
  TempDir local_{"ftp-scripted-local"};
  std::unique_ptr<ScriptedFtpServer> server_;
  std::unique_ptr<BridgeProcess> process_;
  std::unique_ptr<TerminalBridge> bridge_;
  std::string session_;
};

}  // namespace brinvale::testing
