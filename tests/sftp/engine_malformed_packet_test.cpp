/*
 * Feeds the engine packets that break the protocol and checks that it dies with a Protocol error
 * instead of waiting or reading on. Every bad packet meets a fresh engine that has two requests
 * pending, and both must fail, as must a request made later. A second test checks that a lowered
 * packet limit holds for incoming packets.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sftp/engine.h"
#include "sftp/protocol.h"

namespace brinvale::sftp::client {
namespace {

Bytes raw(std::initializer_list<std::uint8_t> bytes) { return Bytes(bytes); }

// Big-endian, as SFTP sends its numbers: 262145 becomes 00 04 00 01.
Bytes be32(std::uint32_t v) {
  return {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8),
          static_cast<std::uint8_t>(v)};
}

Bytes cat(std::vector<Bytes> parts) {
  Bytes out;
  for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A packet from the server after VERSION; request ids 1 (STAT) and 2 (READDIR) are pending.
struct Case {
  // The leading length counts the type byte and all that follows: a status with id, code and
  // message length has 1 + 4 + 4 + 4 = 13. Keep it in step when changing a case, or the packet
  // fails for another reason than its name says.
  std::string name;
  Bytes bytes;
};

std::vector<Case> cases() {
  return {
      {"length beyond the maximum packet", cat({be32(262145), raw({proto::kData})})},
      {"length of four gigabytes", raw({0xff, 0xff, 0xff, 0xff})},
      {"empty packet", be32(0)},
      {"id cut short", cat({be32(3), raw({proto::kStatus, 0, 0})})},
      {"status without its code", cat({be32(5), raw({proto::kStatus}), be32(1)})},
      {"string longer than the packet", cat({be32(13), raw({proto::kStatus}), be32(1), be32(2), be32(1000)})},
      {"name count far beyond the data", cat({be32(9), raw({proto::kName}), be32(2), be32(0x40000000)})},
      {"attrs with a size but no room for it", cat({be32(9), raw({proto::kAttrs}), be32(1), be32(proto::kAttrSize)})},
      {"extended attrs count beyond the data",
       cat({be32(13), raw({proto::kAttrs}), be32(1), be32(proto::kAttrExtended), be32(0xffffffff)})},
      {"unknown packet type", cat({be32(5), raw({77}), be32(1)})},
      {"reply to an id never sent", cat({be32(13), raw({proto::kStatus}), be32(99), be32(0), be32(0)})},
      {"reply type the request cannot have", cat({be32(9), raw({proto::kHandle}), be32(1), be32(0)})},
      {"trailing bytes after a status",
       cat({be32(18), raw({proto::kStatus}), be32(1), be32(2), be32(0), be32(0), raw({1})})},
  };
}

TEST(EngineMalformedPacketTest, FailsEveryPendingRequestAndEveryLaterOne) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    SftpEngine engine(SftpEngine::Settings{});
    engine.init([](Result<ServerInfo>) {});
    engine.feed(cat({be32(5), raw({proto::kVersionReply}), be32(3)}));
    std::vector<SftpError> failures;
    engine.stat("/x", [&](Result<FileAttrs> r) { failures.push_back(r.error()); });
    engine.readdir("h", [&](Result<std::vector<NameEntry>> r) { failures.push_back(r.error()); });
    // A whole, valid reply behind the bad one must not be taken.
    Bytes stream = cat({c.bytes, be32(9), raw({proto::kName}), be32(2), be32(0)});
    engine.feed(stream);

    ASSERT_TRUE(engine.dead());
    // Exactly two: each pending callback ran once, and the valid reply behind the bad packet
    // reached neither.
    ASSERT_EQ(failures.size(), 2U);
    for (const SftpError& e : failures) {
      EXPECT_EQ(e.kind, SftpError::Kind::Protocol);
      EXPECT_FALSE(e.message.empty());
    }
    bool refused = false;
    // A dead engine refuses through the callback, before stat returns, and keeps nothing pending.
    engine.stat("/y", [&](Result<FileAttrs> r) { refused = !r && r.error().kind == SftpError::Kind::Protocol; });
    EXPECT_TRUE(refused);
    EXPECT_EQ(engine.pending(), 0U);
  }
}

TEST(EngineMalformedPacketTest, ALowerLimitFromTheServerAppliesToIncomingPackets) {
  SftpEngine engine(SftpEngine::Settings{});
  engine.init([](Result<ServerInfo>) {});
  engine.feed(cat({be32(5), raw({proto::kVersionReply}), be32(3)}));
  engine.lower_max_packet(1024);
  engine.lower_max_packet(1 << 20);  // never raised again
  EXPECT_EQ(engine.max_packet(), 1024U);
  std::optional<SftpError> failure;
  engine.read("h", 0, 2000, [&](Result<Bytes> r) { failure = r.error(); });
  // Only the length and type arrive, one byte over the limit of 1024. Under the earlier limit this
  // would be an unfinished packet, and the read would go on waiting.
  engine.feed(cat({be32(1025), raw({proto::kData})}));
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->kind, SftpError::Kind::Protocol);
}

}  // namespace
}  // namespace brinvale::sftp::client
