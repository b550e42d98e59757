// What guards a sign-in: the ban after repeated failures, and the sessions' ends.
#include <gtest/gtest.h>

#include "access/SessionTable.h"
#include "access/SignInThrottle.h"

using namespace consulta::access;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

const Clock::time_point kStart = Clock::time_point() + 1000h;

}  // namespace

TEST(SignInThrottleTest, TheFifthFailureWithinAQuarterBansTheAddressForFifteenMinutes) {
    SignInThrottle throttle;
    for (int i = 1; i <= 4; ++i) {
        EXPECT_FALSE(throttle.failed("192.0.2.9", kStart + i * 1s)) << i;
        EXPECT_TRUE(throttle.allows("192.0.2.9", kStart + i * 1s)) << i;
    }
    EXPECT_TRUE(throttle.failed("192.0.2.9", kStart + 5s));
    EXPECT_FALSE(throttle.allows("192.0.2.9", kStart + 5s));
    EXPECT_FALSE(throttle.allows("192.0.2.9", kStart + 5s + 14min + 59s));
    EXPECT_TRUE(throttle.allows("192.0.2.10", kStart + 6s));  // only that address
    EXPECT_TRUE(throttle.allows("192.0.2.9", kStart + 5s + 15min));
    // After the ban, a fresh count: one failure does not ban again.
    EXPECT_FALSE(throttle.failed("192.0.2.9", kStart + 5s + 15min));
    EXPECT_TRUE(throttle.allows("192.0.2.9", kStart + 5s + 15min));
}

TEST(SignInThrottleTest, FailuresSpreadBeyondAQuarterOrClearedBySuccessDoNotBan) {
    SignInThrottle throttle;
    for (int i = 0; i < 20; ++i) {
        EXPECT_FALSE(throttle.failed("192.0.2.9", kStart + i * 4min)) << i;  // four a quarter at most
    }
    for (int i = 0; i < 4; ++i) {
        throttle.failed("192.0.2.11", kStart + i * 1s);
    }
    throttle.succeeded("192.0.2.11");
    EXPECT_FALSE(throttle.failed("192.0.2.11", kStart + 10s));
    EXPECT_TRUE(throttle.allows("192.0.2.11", kStart + 10s));
}

TEST(SignInThrottleTest, AFloodOfOtherAddressesCannotLiftABan) {
    SignInThrottle throttle;
    for (int i = 0; i < SignInThrottle::kFailuresToBan; ++i) {
        throttle.failed("192.0.2.9", kStart);
    }
    for (std::size_t i = 0; i < SignInThrottle::kMaxAddresses + 10; ++i) {
        throttle.failed("10.0." + std::to_string(i / 256) + "." + std::to_string(i % 256), kStart + 1s);
    }
    EXPECT_FALSE(throttle.allows("192.0.2.9", kStart + 2s));
}

namespace {

AccessList accessWith(const std::string& hash, Role role = Role::Manager) {
    AccessList list;
    list.addUser({"ana", role, hash, 1});
    return list;
}

}  // namespace

TEST(SessionTableTest, ASessionHoldsWhileUsedAndEndsIdleOrOld) {
    SessionTable sessions;
    const AccessList access = accessWith("h1");
    const ConsoleSession& opened = sessions.open(*access.user("ana"), kStart);
    const std::string id = opened.id;
    EXPECT_EQ(id.size(), 64u);
    EXPECT_EQ(opened.csrfToken.size(), 64u);
    EXPECT_NE(opened.csrfToken, id);

    // Used every 29 minutes, it lasts to its twelfth hour and not past it.
    Clock::time_point now = kStart;
    for (; now + 29min < kStart + 12h; now += 29min) {
        ASSERT_NE(sessions.find(id, access, now + 29min), nullptr) << (now - kStart) / 1min;
    }
    EXPECT_EQ(sessions.find(id, access, kStart + 12h), nullptr);
    EXPECT_EQ(sessions.find(id, access, kStart + 12h - 1min), nullptr);  // ended for good

    const std::string idle = sessions.open(*access.user("ana"), kStart).id;
    EXPECT_EQ(sessions.find(idle, access, kStart + 30min), nullptr);
    EXPECT_EQ(sessions.find("", access, kStart), nullptr);
}

TEST(SessionTableTest, SignOutANewPasswordOrARemovedUserEndsItAndARoleTakenAwayCountsAtOnce) {
    SessionTable sessions;
    const AccessList before = accessWith("h1");
    const std::string signedOut = sessions.open(*before.user("ana"), kStart).id;
    sessions.close(signedOut);
    EXPECT_EQ(sessions.find(signedOut, before, kStart), nullptr);

    const std::string repassworded = sessions.open(*before.user("ana"), kStart).id;
    EXPECT_EQ(sessions.find(repassworded, accessWith("h2"), kStart + 1s), nullptr);
    EXPECT_EQ(sessions.find(repassworded, before, kStart + 2s), nullptr);  // not back with the old one

    const std::string removed = sessions.open(*before.user("ana"), kStart).id;
    EXPECT_EQ(sessions.find(removed, AccessList(), kStart + 1s), nullptr);

    const std::string demoted = sessions.open(*before.user("ana"), kStart).id;
    const ConsoleSession* session = sessions.find(demoted, accessWith("h1", Role::Operator), kStart + 1s);
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(session->role, Role::Operator);
}

TEST(SessionTableTest, TheTableIsBoundedAndEndsTheSessionUnusedLongest) {
    SessionTable sessions;
    const AccessList access = accessWith("h1");
    const std::string oldest = sessions.open(*access.user("ana"), kStart).id;
    std::string kept;
    for (std::size_t i = 1; i < SessionTable::kMaxSessions; ++i) {
        kept = sessions.open(*access.user("ana"), kStart + 1s).id;
    }
    sessions.open(*access.user("ana"), kStart + 2s);
    EXPECT_EQ(sessions.size(), SessionTable::kMaxSessions);
    EXPECT_EQ(sessions.find(oldest, access, kStart + 3s), nullptr);
    EXPECT_NE(sessions.find(kept, access, kStart + 3s), nullptr);
}
