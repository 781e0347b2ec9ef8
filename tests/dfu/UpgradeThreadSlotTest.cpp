/*
 * Checks that the slot runs one upgrade at a time, takes another once that one has ended, and
 * waits for a running one when it is destroyed. Where a test must act during an upgrade, it holds
 * the scripted library in its first poll: wait until it polls, act, let go, then wait for the end.
 */
#include "dfu/UpgradeThreadSlot.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>

#include "tests/support/Eventually.hpp"
#include "tests/support/ScriptedHidDfu.hpp"

namespace lumvara {

namespace {

// A library whose first poll waits until the test lets it go on.
struct HeldUpgrade {
    // Must stay before library, whose script takes its hook from it.
    FirstPollHold hold;
    ScriptedHidDfu library{HidDfuScript{.beforeProgress = hold.hook()}};
};

const VeskDfuThread::Command CMD{"/opt/lumvara", "/fw/1.2.4b.bin"};

TEST(UpgradeThreadSlot, RefusesASecondUpgradeWhileOneRuns) {
    HeldUpgrade held;
    UpgradeThreadSlot slot(held.library.factory(), held.library.pacing());
    std::atomic<int> reports{0};
    // Runs on the upgrade's thread, hence the atomic. reports is destroyed before slot, so
    // waitForEnd() has to come before the test returns.
    const auto count = [&](int) { ++reports; };

    ASSERT_TRUE(slot.start(CMD, count));
    // At once, before the first report: a double click.
    EXPECT_FALSE(slot.start(CMD, count));
    held.hold.waitUntilPolling();
    EXPECT_TRUE(slot.running());
    EXPECT_FALSE(slot.start(CMD, count));

    held.hold.letGo();
    slot.waitForEnd();
    EXPECT_FALSE(slot.running());
    EXPECT_EQ(reports.load(), 2);  // 100, then done
    const auto calls = held.library.calls();
    // A single open shows that the refused starts never reached the library.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "open /opt/lumvara"), 1);
}

TEST(UpgradeThreadSlot, StartsAgainOnceTheUpgradeHasEnded) {
    // A failed connection ends each run after one report, so two runs give two.
    ScriptedHidDfu library({.connectResult = -3});
    UpgradeThreadSlot slot(library.factory(), library.pacing());
    std::atomic<int> reports{0};
    ASSERT_TRUE(slot.start(CMD, [&](int) { ++reports; }));
    ASSERT_TRUE(eventually([&] { return !slot.running(); }));
    EXPECT_TRUE(slot.start(CMD, [&](int) { ++reports; }));
    slot.waitForEnd();
    EXPECT_EQ(reports.load(), 2);
}

TEST(UpgradeThreadSlot, GoingAwayWaitsForTheRunningUpgrade) {
    HeldUpgrade held;
    std::atomic<bool> done{false};
    std::thread releaser;
    {
        UpgradeThreadSlot slot(held.library.factory(), held.library.pacing());
        slot.start(CMD, [&](int state) {
            if (state == VeskDfuThread::DFU_STATE_DONE) done = true;
        });
        held.hold.waitUntilPolling();
        // The release needs its own thread, because this one blocks in the slot's destructor.
        releaser = std::thread([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            held.hold.letGo();
        });
    }
    EXPECT_TRUE(done.load());
    releaser.join();
}

}  // namespace

}  // namespace lumvara
