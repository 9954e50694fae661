/*
 * Checks that a session map finds sessions by id, replaces them without closing, and closes them
 * on removal only after giving up its lock. The probe session makes that last point visible: its
 * close() asks the map about itself from a second thread and notes the answer. The map and its
 * callers share ownership, so the tests also count references to see when the map lets go.
 */
#include "state/session_map.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace brinvale::state {
namespace {

// A session whose close() looks the session up in its own map from another thread, with a
// time limit: if remove() still held the map's lock, the look-up could not finish.
struct ProbeSession {
  using Map = SessionMap<ProbeSession>;

  ProbeSession(std::string session_id, Map* owner) : id(std::move(session_id)), map(owner) {}
  // Destroying a std::thread that is still joinable ends the program. The join also keeps the
  // probe from using this object after it is gone.
  ~ProbeSession() {
    if (prober.joinable()) prober.join();
  }

  void close() {
    ++closes;
    std::promise<bool> listed;
    auto answer = listed.get_future();
    // The promise moves into the thread, so it stays valid even if close() stops waiting first.
    // The lambda is mutable because set_value() changes it. Assigning over a thread that is still
    // joinable terminates the program, so a probe must be joined before another close().
    prober = std::thread([this, listed = std::move(listed)]() mutable { listed.set_value(map->get(id) != nullptr); });
    if (answer.wait_for(std::chrono::seconds(5)) == std::future_status::ready) still_listed_in_close = answer.get();
  }

  std::string id;
  Map* map;
  int closes = 0;
  std::optional<bool> still_listed_in_close;  // none: the look-up did not finish in time
  std::thread prober;
};

class SessionMapTest : public ::testing::Test {
 protected:
  // Each session points back to the fixture's map, which is where its probe looks.
  std::shared_ptr<ProbeSession> make(const std::string& id) { return std::make_shared<ProbeSession>(id, &map); }

  ProbeSession::Map map;
};

TEST_F(SessionMapTest, AddedSessionsAreFoundByIdAndUnknownIdsAreNot) {
  auto first = make("ssh-1");
  auto second = make("ssh-2");
  map.add(first);
  map.add(second);

  EXPECT_EQ(map.get("ssh-1"), first);
  EXPECT_EQ(map.get("ssh-2"), second);
  EXPECT_EQ(map.get("ssh-3"), nullptr);
  EXPECT_EQ(map.get("SSH-1"), nullptr);
  EXPECT_EQ(map.snapshot().size(), 2u);
}

TEST_F(SessionMapTest, AddingUnderATakenIdReplacesWithoutClosing) {
  auto first = make("ssh-1");
  auto second = make("ssh-1");
  map.add(first);
  map.add(second);

  EXPECT_EQ(map.get("ssh-1"), second);
  EXPECT_EQ(map.snapshot().size(), 1u);
  EXPECT_EQ(first->closes, 0);
  EXPECT_EQ(first.use_count(), 1) << "the map must let go of the replaced session";
}

TEST_F(SessionMapTest, AddKeysBySessionIdAsItWasWhenAdded) {
  auto session = make("ssh-1");
  map.add(session);
  // The map keeps the key it took on adding, so a later change of the id neither moves the entry
  // nor makes it findable under the new name.
  session->id = "ssh-renamed";

  EXPECT_EQ(map.get("ssh-1"), session);
  EXPECT_EQ(map.get("ssh-renamed"), nullptr);
}

TEST_F(SessionMapTest, RemoveTakesTheSessionOutThenClosesItOutsideTheLock) {
  auto session = make("ssh-1");
  auto other = make("ssh-2");
  map.add(session);
  map.add(other);

  auto removed = map.remove("ssh-1");
  // Lets the probe finish before the results are checked; the destructor then finds nothing left
  // to join.
  session->prober.join();

  EXPECT_EQ(removed, session);
  EXPECT_EQ(session->closes, 1);
  ASSERT_TRUE(session->still_listed_in_close.has_value()) << "close() ran while the map was still locked";
  EXPECT_FALSE(*session->still_listed_in_close) << "close() ran before the session left the map";
  EXPECT_EQ(map.get("ssh-1"), nullptr);
  EXPECT_EQ(map.get("ssh-2"), other);
  EXPECT_EQ(other->closes, 0);
}

TEST_F(SessionMapTest, RemovingAnUnknownOrRemovedIdAnswersNullAndClosesNothing) {
  auto session = make("ssh-1");
  map.add(session);

  EXPECT_EQ(map.remove("ssh-9"), nullptr);
  EXPECT_EQ(map.get("ssh-1"), session);

  EXPECT_EQ(map.remove("ssh-1"), session);
  EXPECT_EQ(map.remove("ssh-1"), nullptr);
  // Two removals but one close: the second found no entry and so had no session to close.
  EXPECT_EQ(session->closes, 1);
  EXPECT_TRUE(map.snapshot().empty());
}

TEST_F(SessionMapTest, AHolderKeepsAValidSessionAfterRemoval) {
  std::weak_ptr<ProbeSession> watch;
  std::shared_ptr<ProbeSession> held;
  {
    // Moved into the map below, so the map becomes the only owner. The weak pointer can then tell
    // when the session is freed without keeping it alive itself.
    auto session = make("ssh-1");
    watch = session;
    map.add(std::move(session));
  }
  held = map.get("ssh-1");
  map.remove("ssh-1");

  ASSERT_FALSE(watch.expired());
  EXPECT_EQ(held->id, "ssh-1");
  EXPECT_EQ(held->closes, 1);
  held.reset();
  EXPECT_TRUE(watch.expired()) << "the last holder frees the session";
}

}  // namespace
}  // namespace brinvale::state
