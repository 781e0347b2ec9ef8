// The notification rules, driven as DesktopNotifications drives them: after
// each event, and again whenever nextDue() comes, on a clock of the test's.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/bus/DesktopNotifications.hpp"
#include "app/bus/NotificationPolicy.hpp"

namespace {

using Kind = Notice::Kind;
using Clock = NotificationPolicy::Clock;

enum class Event { CONNECTED, REMOVED, NEW_FIRMWARE, FOCUS, BLUR };

struct Step {
    int atMs;
    Event event;
    std::string version = {};
};

struct Shown {
    int atMs;
    Kind kind;
    std::string version = {};
    bool operator==(const Shown&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Shown& shown) {
    static const char* const names[] = {"connected", "removed", "new firmware"};
    return out << names[static_cast<int>(shown.kind)] << " " << shown.version << " at "
               << shown.atMs << " ms";
}

struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<Shown> shown;
};

// What is shown over the steps and the minute after the last.
std::vector<Shown> run(const std::vector<Step>& steps) {
    const Clock::time_point start{};
    Clock::time_point now = start;
    bool focused = false;
    NotificationPolicy policy([&now] { return now; }, [&focused] { return focused; });
    std::vector<Shown> shown;
    const auto msOf = [&start](Clock::time_point at) {
        return static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(at - start).count());
    };
    const auto take = [&] {
        if (const auto notice = policy.take())
            shown.push_back({msOf(now), notice->kind, notice->version});
    };
    // Like the GLib timer: every due time before `until` is served.
    const auto runUntil = [&](Clock::time_point until) {
        while (const auto due = policy.nextDue()) {
            if (*due > until) break;
            now = std::max(now, *due);
            const auto before = shown.size();
            take();
            // A due time that gives nothing must move on, or the timer spins.
            if (shown.size() == before && policy.nextDue() && *policy.nextDue() <= now) {
                ADD_FAILURE() << "nextDue() stays at " << msOf(now) << " ms with nothing due";
                return;
            }
        }
        now = until;
    };
    for (const Step& step : steps) {
        runUntil(start + std::chrono::milliseconds(step.atMs));
        switch (step.event) {
            case Event::CONNECTED:
                policy.dongleConnected(step.version);
                break;
            case Event::REMOVED:
                policy.dongleRemoved();
                break;
            case Event::NEW_FIRMWARE:
                policy.newFirmware(step.version);
                break;
            case Event::FOCUS:
                focused = true;
                break;
            case Event::BLUR:
                focused = false;
                break;
        }
        take();
    }
    runUntil(now + std::chrono::minutes(1));
    EXPECT_FALSE(policy.nextDue()) << "something is still waiting";
    return shown;
}

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

class NotificationPolicyTest : public testing::TestWithParam<Case> {};

TEST_P(NotificationPolicyTest, ShowsWhatTheRulesSay) {
    EXPECT_EQ(run(GetParam().steps), GetParam().shown);
}

const Case cases[] = {
    {"ConnectionAtOnce", {{0, Event::CONNECTED, "1.4.2"}}, {{0, Kind::CONNECTED, "1.4.2"}}},
    {"RemovalAfterTheGrace",
     {{0, Event::CONNECTED, "1.4.2"}, {10000, Event::REMOVED}},
     {{0, Kind::CONNECTED, "1.4.2"}, {13000, Kind::REMOVED}}},
    {"QuickReplugSaysNothing",
     {{0, Event::CONNECTED, "1.4.2"}, {10000, Event::REMOVED}, {12999, Event::CONNECTED, "1.4.2"}},
     {{0, Kind::CONNECTED, "1.4.2"}}},
    {"SeveralQuickReplugsSayNothing",
     {{0, Event::CONNECTED, "1.4.2"},
      {10000, Event::REMOVED},
      {11000, Event::CONNECTED, "1.4.2"},
      {11500, Event::REMOVED},
      {12000, Event::CONNECTED, "1.4.2"}},
     {{0, Kind::CONNECTED, "1.4.2"}}},
    {"ReplugAfterTheGraceIsToldOnceTheGapHasPassed",
     {{0, Event::CONNECTED, "1.4.2"}, {10000, Event::REMOVED}, {14000, Event::CONNECTED, "1.5.0"}},
     {{0, Kind::CONNECTED, "1.4.2"}, {13000, Kind::REMOVED}, {18000, Kind::CONNECTED, "1.5.0"}}},
    {"RemovalSoonAfterConnectionWaitsForTheGap",
     {{0, Event::CONNECTED, "1.4.2"}, {1000, Event::REMOVED}},
     {{0, Kind::CONNECTED, "1.4.2"}, {5000, Kind::REMOVED}}},
    {"BackBeforeAHeldRemovalIsToldSaysNothing",
     // Removed at 1 s, due at 4 s but held by the gap until 5 s; back at 4.5 s.
     {{0, Event::CONNECTED, "1.4.2"}, {1000, Event::REMOVED}, {4500, Event::CONNECTED, "1.4.2"}},
     {{0, Kind::CONNECTED, "1.4.2"}}},
    {"OnlyTheLatestHeldStateIsTold",
     {{0, Event::CONNECTED, "1.4.2"},
      {20000, Event::REMOVED},
      {24000, Event::CONNECTED, "1.4.2"},
      {25000, Event::REMOVED}},
     {{0, Kind::CONNECTED, "1.4.2"}, {23000, Kind::REMOVED}}},
    {"RemovalWithoutAConnectionBefore", {{0, Event::REMOVED}}, {{3000, Kind::REMOVED}}},
    {"NewFirmwareRightAfterConnectionWaitsForTheGap",
     {{0, Event::CONNECTED, "1.4.2"}, {800, Event::NEW_FIRMWARE, "1.5.0"}},
     {{0, Kind::CONNECTED, "1.4.2"}, {5000, Kind::NEW_FIRMWARE, "1.5.0"}}},
    {"NewFirmwareOncePerVersion",
     {{0, Event::NEW_FIRMWARE, "1.5.0"},
      {1000, Event::NEW_FIRMWARE, "1.5.0"},
      {60000, Event::NEW_FIRMWARE, "1.5.0"},
      {70000, Event::NEW_FIRMWARE, "1.6.0"}},
     {{0, Kind::NEW_FIRMWARE, "1.5.0"}, {70000, Kind::NEW_FIRMWARE, "1.6.0"}}},
    {"EverythingAtOnceComesFiveSecondsApart",
     {{0, Event::CONNECTED, "1.4.2"},
      {0, Event::NEW_FIRMWARE, "1.5.0"},
      {0, Event::NEW_FIRMWARE, "1.6.0"}},
     {{0, Kind::CONNECTED, "1.4.2"},
      {5000, Kind::NEW_FIRMWARE, "1.5.0"},
      {10000, Kind::NEW_FIRMWARE, "1.6.0"}}},
    {"NothingWhileTheWindowHasTheFocus",
     {{0, Event::FOCUS},
      {0, Event::CONNECTED, "1.4.2"},
      {100, Event::NEW_FIRMWARE, "1.5.0"},
      {20000, Event::BLUR},
      // Seen in the window: not told again.
      {21000, Event::NEW_FIRMWARE, "1.5.0"}},
     {}},
    {"FocusIsAskedWhenTheRemovalIsDue",
     {{0, Event::CONNECTED, "1.4.2"}, {10000, Event::REMOVED}, {11000, Event::FOCUS}},
     {{0, Kind::CONNECTED, "1.4.2"}}},
    {"FocusLostBeforeTheRemovalIsDue",
     {{0, Event::FOCUS},
      {0, Event::CONNECTED, "1.4.2"},
      {10000, Event::REMOVED},
      {11000, Event::BLUR}},
     {{13000, Kind::REMOVED}}},
    {"ASuppressedNoticeLeavesNoGap",
     {{0, Event::FOCUS},
      {0, Event::CONNECTED, "1.4.2"},
      {1000, Event::BLUR},
      {1000, Event::NEW_FIRMWARE, "1.5.0"}},
     {{1000, Kind::NEW_FIRMWARE, "1.5.0"}}},
};

INSTANTIATE_TEST_SUITE_P(Sequences, NotificationPolicyTest, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

TEST(NotificationTextTest, VersionTakesThePlaceholder) {
    EXPECT_EQ(formatNotificationText("New firmware %s is available", "1.5.0"),
              "New firmware 1.5.0 is available");
    EXPECT_EQ(formatNotificationText("Neue Firmware %s verf\u00fcgbar", "1.5.0"),
              "Neue Firmware 1.5.0 verf\u00fcgbar");
    EXPECT_EQ(formatNotificationText("%s: 100%s", "x"), "x: 100%s");
    EXPECT_EQ(formatNotificationText("No placeholder", "1.5.0"), "No placeholder");
}

}  // namespace
