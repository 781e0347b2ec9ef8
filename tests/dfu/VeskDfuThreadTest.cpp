/*
 * Runs a firmware upgrade against a scripted library and checks two records: the states the
 * upgrade reports and the calls the library received, pauses included. Most tests call run()
 * directly, so everything happens in order on the test's thread and the pauses are only written
 * down. The last test uses start() and join() with pacing(true) and measures the time between
 * reports. A good run opens, connects, starts the upgrade, polls until 100, asks for the result,
 * pauses and disconnects.
 */
#include "dfu/VeskDfuThread.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>

#include "tests/support/LogCapture.hpp"
#include "tests/support/ScriptedHidDfu.hpp"

namespace lumvara {

namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::IsEmpty;

// OPEN and UPGRADE below repeat these two paths as the script records them, so they must change
// together.
const VeskDfuThread::Command CMD{"/opt/lumvara", "/fw/1.2.4b.bin"};
const char* const OPEN = "open /opt/lumvara";
const char* const CONNECT = "connect 2578 16391 1 65280";
const char* const UPGRADE = "upgrade /fw/1.2.4b.bin";

// Runs one upgrade on the calling thread and returns its reports.
std::vector<int> upgradeWith(const ScriptedHidDfu& library) {
    std::vector<int> reports;
    VeskDfuThread upgrade(
        CMD, [&](int state) { reports.push_back(state); }, library.factory(), library.pacing());
    upgrade.run();
    return reports;
}

TEST(VeskDfuThread, ReportsEveryPollThenDoneAfterTheLibraryLetsGo) {
    ScriptedHidDfu library({.progress = {0, 42, 42, 100}});
    EXPECT_THAT(upgradeWith(library), ElementsAre(0, 42, 42, 100, VeskDfuThread::DFU_STATE_DONE));
    // No pause follows the poll that returns 100, and the result is asked for before the
    // two-second pause, with the disconnect last.
    EXPECT_THAT(library.calls(), ElementsAre(OPEN, CONNECT, UPGRADE, "progress", "pause 500",
                                             "progress", "pause 500", "progress", "pause 500",
                                             "progress", "result", "pause 2000", "disconnect"));
}

TEST(VeskDfuThread, ProgressStuckBelowHundredIsPolledEveryHalfSecond) {
    ScriptedHidDfu library({.progress = {7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 100}});
    const auto reports = upgradeWith(library);
    EXPECT_THAT(reports, ElementsAre(7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 100, 101));
    const auto calls = library.calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "progress"), 11);
    // One fewer than the polls, since the eleventh returns 100 and ends the waiting.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "pause 500"), 10);
}

struct Failure {
    const char* what;
    HidDfuScript script;
    std::vector<int> reports;
    std::vector<std::string> calls;
};

// DFU_STATE_DONE is 101, so a connect result of -3 is reported as 101 - (-3) = 104. The calls stop
// at the one that failed: after a failed result there is neither a pause nor a disconnect.
TEST(VeskDfuThread, AFailingCodeIsReportedAsDoneMinusIt) {
    const Failure failures[] = {
        {"connect", {.connectResult = -3}, {104}, {OPEN, CONNECT}},
        {"upgrade start", {.upgradeResult = -5}, {106}, {OPEN, CONNECT, UPGRADE}},
        {"result", {.result = -7}, {100, 108}, {OPEN, CONNECT, UPGRADE, "progress", "result"}},
        {"disconnect",
         {.disconnectResult = -2},
         {100, 103},
         {OPEN, CONNECT, UPGRADE, "progress", "result", "pause 2000", "disconnect"}},
    };
    for (const auto& failure : failures) {
        ScriptedHidDfu library(failure.script);
        EXPECT_THAT(upgradeWith(library), ElementsAreArray(failure.reports)) << failure.what;
        EXPECT_THAT(library.calls(), ElementsAreArray(failure.calls)) << failure.what;
    }
}

TEST(VeskDfuThread, AnErrorInsideIsPrintedAndEndsTheUpgradeWithoutAReport) {
    const struct {
        const char* throwIn;
        // A throw in result or disconnect comes after the poll that gave 100, so that report
        // stands, but no final state follows it.
        std::vector<int> reports;
        const char* message;
    } errors[] = {
        {"connect", {}, "library failed in connect"},
        {"upgrade", {}, "library failed in upgrade"},
        {"progress", {}, "library failed in progress"},
        {"result", {100}, "library failed in result"},
        {"disconnect", {100}, "library failed in disconnect"},
    };
    for (const auto& error : errors) {
        // A fresh capture for each case, so that lines() holds this case's message alone.
        LogCapture log;
        ScriptedHidDfu library({.throwIn = error.throwIn});
        EXPECT_THAT(upgradeWith(library), ElementsAreArray(error.reports)) << error.throwIn;
        EXPECT_THAT(log.lines(), ElementsAre(error.message)) << error.throwIn;
    }
}

// Nothing has reached the dongle: the window can say why and change nothing.
TEST(VeskDfuThread, ALibraryThatCannotBeLoadedIsReportedAsSuch) {
    LogCapture log;
    ScriptedHidDfu library({.throwIn = "open"});
    EXPECT_THAT(upgradeWith(library), ElementsAre(VeskDfuThread::DFU_STATE_NO_LIBRARY));
    EXPECT_THAT(log.lines(), ElementsAre("no library here"));
}

#if !defined(_WIN32)
TEST(VeskDfuThread, WithoutTheWindowsLibraryTheUpgradeSaysSo) {
    LogCapture log;
    std::vector<int> reports;
    // No factory or pacing is passed, so this runs the class's own defaults.
    VeskDfuThread upgrade(CMD, [&](int state) { reports.push_back(state); });
    upgrade.run();
    EXPECT_THAT(reports, ElementsAre(VeskDfuThread::DFU_STATE_NO_LIBRARY));
    EXPECT_TRUE(log.mentions("Windows upgrade library"));
}
#endif

TEST(VeskDfuThread, OnItsThreadDoneComesAtLeastTwoSecondsAfterTheLastProgress) {
    using Clock = std::chrono::steady_clock;
    ScriptedHidDfu library({.progress = {50, 100}});
    // The reports arrive on the upgrade's thread. After join() nothing writes to them any more, so
    // the checks below read them without the lock.
    std::mutex lock;
    std::vector<std::pair<int, Clock::time_point>> reports;
    VeskDfuThread upgrade(
        CMD,
        [&](int state) {
            std::lock_guard guard(lock);
            reports.emplace_back(state, Clock::now());
        },
        library.factory(), library.pacing(true));
    upgrade.start();
    // The script's pauses last at least 2.5 s, so the thread cannot have finished by this check.
    EXPECT_TRUE(upgrade.isAlive());
    upgrade.join();
    EXPECT_FALSE(upgrade.isAlive());

    ASSERT_EQ(reports.size(), 3u);
    EXPECT_EQ(reports[1].first, 100);
    EXPECT_EQ(reports[2].first, VeskDfuThread::DFU_STATE_DONE);
    // Only lower bounds are checked, so a slow machine cannot fail the test.
    EXPECT_GE(reports[1].second - reports[0].second, std::chrono::milliseconds(500));
    EXPECT_GE(reports[2].second - reports[1].second, std::chrono::milliseconds(2000));
}

}  // namespace

}  // namespace lumvara
