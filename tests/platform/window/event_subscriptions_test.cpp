/*
 * Checks that EventSubscriptions counts listeners for each event name, so that an event stays
 * listened to until every listen has been matched by an unlisten. Names are compared exactly, and
 * clear drops the counts.
 */
#include "platform/window/event_subscriptions.h"

#include <gtest/gtest.h>

namespace brinvale::platform::window {
namespace {

TEST(EventSubscriptions, AnEventIsDeliveredUntilItsLastListenerLeaves) {
  EventSubscriptions subscriptions;
  EXPECT_FALSE(subscriptions.is_listened("brinvale://resize"));
  subscriptions.listen("brinvale://resize");
  subscriptions.listen("brinvale://resize");
  subscriptions.listen("other");
  // Two listens less one leave one; a plain set of names would already have lost the event here.
  subscriptions.unlisten("brinvale://resize");
  EXPECT_TRUE(subscriptions.is_listened("brinvale://resize"));
  subscriptions.unlisten("brinvale://resize");
  EXPECT_FALSE(subscriptions.is_listened("brinvale://resize"));
  EXPECT_TRUE(subscriptions.is_listened("other"));
}

TEST(EventSubscriptions, AStrayUnlistenDoesNotCancelALaterListen) {
  EventSubscriptions subscriptions;
  subscriptions.unlisten("progress");
  subscriptions.unlisten("progress");
  // If the count could fall below zero, it would stand at -2 here and this listen would only bring
  // it to -1.
  subscriptions.listen("progress");
  EXPECT_TRUE(subscriptions.is_listened("progress"));
}

TEST(EventSubscriptions, NamesMatchExactly) {
  EventSubscriptions subscriptions;
  subscriptions.listen("transfer");
  EXPECT_FALSE(subscriptions.is_listened("Transfer"));
  EXPECT_FALSE(subscriptions.is_listened("transfer "));
  EXPECT_FALSE(subscriptions.is_listened("transfer-progress"));
}

TEST(EventSubscriptions, ANewPageStartsWithoutListeners) {
  EventSubscriptions subscriptions;
  subscriptions.listen("a");
  subscriptions.listen("a");
  // The name was added twice, so clear must drop the whole count and not just one listener.
  subscriptions.clear();
  EXPECT_FALSE(subscriptions.is_listened("a"));
}

}  // namespace
}  // namespace brinvale::platform::window
