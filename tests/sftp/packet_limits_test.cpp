/*
 * Checks how the client sizes its READ and WRITE requests for different server limits, using a
 * scripted fake server that records the requests it gets. Each case starts a new session, compares
 * the announced sizes with the expected ones, then writes and reads back a large block and looks
 * at the largest request that really travelled. The chunk sizes for whole-file transfers are
 * checked against the same limits at the end.
 */
#include <gtest/gtest.h>

#include <string>

#include "fake_server.h"
#include "server_fixture.h"
#include "sftp/session.h"
#include "sftp/transfer.h"

namespace brinvale::sftp::client {
namespace {

// The sizes of READ and WRITE requests follow the server's limits@openssh.com answer, or
// the client's own settings when it has none.
TEST(PacketLimitsTest, RequestSizesKeepToTheServersLimits) {
  // A WRITE carries the handle too, so these 11 bytes come off the data that fits in a packet.
  const std::size_t handle = std::string("fake-handle").size();
  struct Case {
    std::string name;
    std::optional<ServerLimits> limits;
    std::uint32_t max_read;   // the largest READ the session may send
    std::uint32_t max_write;  // the largest WRITE data of write()
  };
  // ServerLimits starts with the packet, read and write lengths, and a zero length is worked out
  // from the packet instead. With the 11-byte handle, the bounds are 262131 and 65500 without
  // limits, and 29987 and 29968 for the 30000-byte packet. The 21 is the sum of a WRITE's fixed
  // fields: type 1, id 4, handle length 4, offset 8 and data length 4.
  const std::vector<Case> cases = {
      {"no limits offered", std::nullopt, 262144 - 13, static_cast<std::uint32_t>(65536 - 25 - handle)},
      {"small read and write lengths", ServerLimits{40000, 5000, 10000, 0}, 5000, 10000},
      {"only a small packet", ServerLimits{30000, 0, 0, 0}, 30000 - 13, static_cast<std::uint32_t>(30000 - 21 - handle)},
      {"a packet larger than ours is not taken", ServerLimits{1 << 20, 1 << 20, 1 << 20, 0}, 262144 - 13,
       static_cast<std::uint32_t>(65536 - 25 - handle)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::FakeServerScript script;
    script.limits = c.limits;
    auto transport = std::make_unique<testing::FakeServerTransport>(script);
    // Taken before the move, since the session owns the transport afterwards. The pointer is good
    // for as long as the session lives.
    testing::FakeServerTransport* fake = transport.get();
    auto started = SftpSession::start(std::move(transport));
    ASSERT_TRUE(started);
    SftpSession& session = *started.value();
    EXPECT_EQ(session.max_read_length(), c.max_read);
    EXPECT_EQ(session.write_chunk(handle), c.max_write);

    // More than twice the largest READ bound, so at least one request of full size is sent and the
    // maxima below can be compared for equality.
    const std::string data = testing::random_bytes(700000, 3);
    Result<RemoteFile> file = session.open("/f", proto::kOpenRead | proto::kOpenWrite);
    ASSERT_TRUE(file);
    ASSERT_TRUE(session.write(file.value(), {reinterpret_cast<const std::uint8_t*>(data.data()), data.size()}));
    // The write moved the file's position to its end, so the read needs it back at the start.
    session.seek(file.value(), 0);
    Result<Bytes> back = session.read(file.value(), data.size());
    ASSERT_TRUE(back);
    EXPECT_TRUE(std::string(back.value().begin(), back.value().end()) == data);
    EXPECT_TRUE(fake->content() == data);

    std::uint32_t largest_write = 0;
    for (const auto& w : fake->writes()) largest_write = std::max(largest_write, w.second);
    std::uint32_t largest_read = 0;
    for (const auto& r : fake->reads()) largest_read = std::max(largest_read, r.second);
    EXPECT_EQ(largest_write, c.max_write);
    EXPECT_EQ(largest_read, c.max_read);

    // Transfers keep to the same bounds: the whole limit when offered, else 32 KiB.
    std::uint32_t down = download_chunk(session, {});
    std::uint32_t up = upload_chunk(session, handle, {});
    EXPECT_EQ(down, c.limits ? c.max_read : 32768U);
    EXPECT_LE(up + 21 + handle, c.limits ? std::min<std::uint64_t>(c.limits->max_packet_length, 262144) : 262144U);
    // A zero write length sets no bound of its own, which leaves only the packet check above.
    if (c.limits && c.limits->max_write_length > 0) {
      EXPECT_LE(up, c.limits->max_write_length);
    }
  }
}

}  // namespace
}  // namespace brinvale::sftp::client
