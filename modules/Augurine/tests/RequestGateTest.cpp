/*
 * Checks how the gate hands out request ids: beginning a request supersedes the one before it, and
 * ending or cancelling leaves no id accepted.
 */
#include <gtest/gtest.h>

#include "augurine/RequestGate.h"

using namespace augurine;

TEST(RequestGate, OnlyTheLatestRequestIsAcceptedAndEndsOnce) {
    AIRequestGate gate;
    EXPECT_FALSE(gate.busy());
    const auto first = gate.begin();
    const auto second = gate.begin();
    EXPECT_NE(first, second);
    EXPECT_FALSE(gate.accepts(first));
    EXPECT_FALSE(gate.end(first));
    EXPECT_EQ(gate.current(), second);
    EXPECT_TRUE(gate.accepts(second));
    EXPECT_TRUE(gate.busy());
    EXPECT_TRUE(gate.end(second));
    EXPECT_FALSE(gate.end(second));
    EXPECT_FALSE(gate.busy());
    // Two requests have come and gone, yet the gate compares equal to one that was never used.
    EXPECT_EQ(gate, AIRequestGate());
}

TEST(RequestGate, CancelAcceptsNothingAfterwards) {
    AIRequestGate gate;
    const auto id = gate.begin();
    gate.cancel();
    EXPECT_FALSE(gate.busy());
    EXPECT_FALSE(gate.accepts(id));
    EXPECT_FALSE(gate.end(id));
    EXPECT_FALSE(AIRequestGate().accepts(id));
}
