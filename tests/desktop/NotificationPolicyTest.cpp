// The notification rules, driven as DesktopNotifications drives them: after
// each event, and again whenever nextDue() comes, on a clock of the test's.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "desktop/DesktopNotifications.hpp"
#include "desktop/NotificationPolicy.hpp"

namespace lumvara {

namespace {

using Kind = Notice::Kind;
using Clock = NotificationPolicy::Clock;

enum class Event { Connected, Removed, NewFirmware, Focus, Blur };

// Steps must be listed in order of atMs, because run() sets its clock to each step's time without
// checking that it moves forward.
struct Step {
    int atMs;
    Event event;
    std::string version = {};
};

// Equality covers all three fields, so a notice shown at the wrong millisecond or with the wrong
// version fails a case just as a missing one does.
struct Shown {
    int atMs;
    Kind kind;
    std::string version = {};
    bool operator==(const Shown&) const = default;
};

// The names are looked up by the enumerator's value, so their order must follow Notice::Kind, and
// a kind without a name here would read past the array.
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
    // Both lambdas read run()'s locals by reference, so the policy sees a moved clock or a changed
    // focus the next time it asks. The locals are declared first and so outlive it.
    NotificationPolicy policy([&now] { return now; }, [&focused] { return focused; });
    std::vector<Shown> shown;
    const auto msOf = [&start](Clock::time_point at) {
        return static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(at - start).count());
    };
    // One call gives at most one notice, stamped with the time it is shown and not that of its
    // event. Any further notice has to come out through nextDue().
    const auto take = [&] {
        if (const auto notice = policy.take())
            shown.push_back({msOf(now), notice->kind, notice->version});
    };
    // Like the GLib timer: every due time before `until` is served.
    const auto runUntil = [&](Clock::time_point until) {
        while (const auto due = policy.nextDue()) {
            // A due time equal to `until` is still served, ahead of a step at that same moment.
            // QuickReplugSaysNothing therefore replugs at 12999 ms: by a step at 13000 the removal
            // would already have been shown.
            if (*due > until) break;
            // Keeps the clock from running backwards when the policy names a due time that has
            // already passed.
            now = std::max(now, *due);
            const auto before = shown.size();
            take();
            // A due time that gives nothing must move on, or the timer spins.
            if (shown.size() == before && policy.nextDue() && *policy.nextDue() <= now) {
                // Only this lambda ends here: the failure is recorded, the endless loop is broken
                // and run() still plays the remaining steps.
                ADD_FAILURE() << "nextDue() stays at " << msOf(now) << " ms with nothing due";
                return;
            }
        }
        now = until;
    };
    for (const Step& step : steps) {
        runUntil(start + std::chrono::milliseconds(step.atMs));
        switch (step.event) {
            case Event::Connected:
                policy.dongleConnected(step.version);
                break;
            case Event::Removed:
                policy.dongleRemoved();
                break;
            case Event::NewFirmware:
                policy.newFirmware(step.version);
                break;
            case Event::Focus:
                // The policy is not told of the change, it finds out when it next asks. With focus
                // gained at 11000 ms, a removal due at 13000 ms is dropped.
                focused = true;
                break;
            case Event::Blur:
                focused = false;
                break;
        }
        take();
    }
    // A minute is far longer than the 3 s and 5 s waits in the cases, so whatever is still held
    // comes out and an unwanted late notice is caught.
    runUntil(now + std::chrono::minutes(1));
    EXPECT_FALSE(policy.nextDue()) << "something is still waiting";
    return shown;
}

// GoogleTest calls this to print the parameter, which it would otherwise show as raw bytes.
void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

class NotificationPolicyTest : public testing::TestWithParam<Case> {};

TEST_P(NotificationPolicyTest, ShowsWhatTheRulesSay) {
    EXPECT_EQ(run(GetParam().steps), GetParam().shown);
}

// The expected times follow from two waits: a removal is due 3 s after it happens, and shown
// notices are at least 5 s apart. A removal at 10000 ms is shown at 13000, so a connection at
// 14000 waits until 18000. After a removal at 1000 ms the grace ends at 4000, but the connection
// shown at 0 holds it until 5000.
const Case CASES[] = {
    {"ConnectionAtOnce", {{0, Event::Connected, "1.4.2"}}, {{0, Kind::Connected, "1.4.2"}}},
    {"RemovalAfterTheGrace",
     {{0, Event::Connected, "1.4.2"}, {10000, Event::Removed}},
     {{0, Kind::Connected, "1.4.2"}, {13000, Kind::Removed}}},
    {"QuickReplugSaysNothing",
     {{0, Event::Connected, "1.4.2"}, {10000, Event::Removed}, {12999, Event::Connected, "1.4.2"}},
     {{0, Kind::Connected, "1.4.2"}}},
    {"SeveralQuickReplugsSayNothing",
     {{0, Event::Connected, "1.4.2"},
      {10000, Event::Removed},
      {11000, Event::Connected, "1.4.2"},
      {11500, Event::Removed},
      {12000, Event::Connected, "1.4.2"}},
     {{0, Kind::Connected, "1.4.2"}}},
    {"ReplugAfterTheGraceIsToldOnceTheGapHasPassed",
     {{0, Event::Connected, "1.4.2"}, {10000, Event::Removed}, {14000, Event::Connected, "1.5.0"}},
     {{0, Kind::Connected, "1.4.2"}, {13000, Kind::Removed}, {18000, Kind::Connected, "1.5.0"}}},
    {"RemovalSoonAfterConnectionWaitsForTheGap",
     {{0, Event::Connected, "1.4.2"}, {1000, Event::Removed}},
     {{0, Kind::Connected, "1.4.2"}, {5000, Kind::Removed}}},
    {"BackBeforeAHeldRemovalIsToldSaysNothing",
     // Removed at 1 s, due at 4 s but held by the gap until 5 s; back at 4.5 s.
     {{0, Event::Connected, "1.4.2"}, {1000, Event::Removed}, {4500, Event::Connected, "1.4.2"}},
     {{0, Kind::Connected, "1.4.2"}}},
    {"OnlyTheLatestHeldStateIsTold",
     {{0, Event::Connected, "1.4.2"},
      {20000, Event::Removed},
      {24000, Event::Connected, "1.4.2"},
      {25000, Event::Removed}},
     {{0, Kind::Connected, "1.4.2"}, {23000, Kind::Removed}}},
    {"RemovalWithoutAConnectionBefore", {{0, Event::Removed}}, {{3000, Kind::Removed}}},
    {"NewFirmwareRightAfterConnectionWaitsForTheGap",
     {{0, Event::Connected, "1.4.2"}, {800, Event::NewFirmware, "1.5.0"}},
     {{0, Kind::Connected, "1.4.2"}, {5000, Kind::NewFirmware, "1.5.0"}}},
    {"NewFirmwareOncePerVersion",
     {{0, Event::NewFirmware, "1.5.0"},
      {1000, Event::NewFirmware, "1.5.0"},
      {60000, Event::NewFirmware, "1.5.0"},
      {70000, Event::NewFirmware, "1.6.0"}},
     {{0, Kind::NewFirmware, "1.5.0"}, {70000, Kind::NewFirmware, "1.6.0"}}},
    {"EverythingAtOnceComesFiveSecondsApart",
     {{0, Event::Connected, "1.4.2"},
      {0, Event::NewFirmware, "1.5.0"},
      {0, Event::NewFirmware, "1.6.0"}},
     {{0, Kind::Connected, "1.4.2"},
      {5000, Kind::NewFirmware, "1.5.0"},
      {10000, Kind::NewFirmware, "1.6.0"}}},
    {"NothingWhileTheWindowHasTheFocus",
     {{0, Event::Focus},
      {0, Event::Connected, "1.4.2"},
      {100, Event::NewFirmware, "1.5.0"},
      {20000, Event::Blur},
      // Seen in the window: not told again.
      {21000, Event::NewFirmware, "1.5.0"}},
     {}},
    {"FocusIsAskedWhenTheRemovalIsDue",
     {{0, Event::Connected, "1.4.2"}, {10000, Event::Removed}, {11000, Event::Focus}},
     {{0, Kind::Connected, "1.4.2"}}},
    {"FocusLostBeforeTheRemovalIsDue",
     {{0, Event::Focus},
      {0, Event::Connected, "1.4.2"},
      {10000, Event::Removed},
      {11000, Event::Blur}},
     {{13000, Kind::Removed}}},
    {"ASuppressedNoticeLeavesNoGap",
     {{0, Event::Focus},
      {0, Event::Connected, "1.4.2"},
      {1000, Event::Blur},
      {1000, Event::NewFirmware, "1.5.0"}},
     {{1000, Kind::NewFirmware, "1.5.0"}}},
};

// The case names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Sequences, NotificationPolicyTest, testing::ValuesIn(CASES),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

TEST(NotificationTextTest, VersionTakesThePlaceholder) {
    EXPECT_EQ(formatNotificationText("New firmware %s is available", "1.5.0"),
              "New firmware 1.5.0 is available");
    EXPECT_EQ(formatNotificationText("Neue Firmware %s verf\u00fcgbar", "1.5.0"),
              "Neue Firmware 1.5.0 verf\u00fcgbar");
    // Only the first placeholder is replaced; a later one stays in the text as it is.
    EXPECT_EQ(formatNotificationText("%s: 100%s", "x"), "x: 100%s");
    EXPECT_EQ(formatNotificationText("No placeholder", "1.5.0"), "No placeholder");
}

}  // namespace

}  // namespace lumvara
