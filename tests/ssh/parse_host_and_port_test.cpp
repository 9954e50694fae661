// What the user types as host, reduced to the host and port the connect uses.
#include <gtest/gtest.h>

#include "ssh/connect_config.h"

namespace brinvale::ssh {
namespace {

struct Case {
  const char* text;
  std::uint16_t default_port;
  const char* host;
  std::uint16_t port;
};

TEST(ParseHostAndPort, ReducesTheTypedTextToHostAndPort) {
  const Case cases[] = {
      {"server1", 22, "server1", 22},
      {"  server1  ", 22, "server1", 22},
      {"ssh://admin@server1:2222/", 22, "server1", 2222},
      {"ssh://server1///", 2200, "server1", 2200},
      {"SSH://server1", 22, "SSH", 22},  // the prefix is lower case only; "//server1" is no port
      {"a@b@server1:23", 22, "server1", 23},
      {"[2001:db8::1]:2200", 22, "2001:db8::1", 2200},
      {"[2001:db8::1]", 22, "2001:db8::1", 22},
      {"[2001:db8::1]x", 22, "2001:db8::1", 22},
      {"[2001:db8::1]:bad", 22, "2001:db8::1", 22},
      {"2001:db8::1", 22, "2001:db8::1", 22},
      {"server1:abc", 22, "server1", 22},
      {"server1:", 22, "server1", 22},
      {"server1:70000", 22, "server1", 22},
      {"server1:65535", 22, "server1", 65535},
      {"server1:+80", 22, "server1", 80},
      {"server1:+", 22, "server1", 22},
      {"server1:-1", 22, "server1", 22},
      {"server1:0", 22, "server1", 0},
      {"server1:/", 22, "server1", 22},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto [host, port] = parse_host_and_port(c.text, c.default_port);
    EXPECT_EQ(host, c.host);
    EXPECT_EQ(port, c.port);
  }
}

}  // namespace
}  // namespace brinvale::ssh
