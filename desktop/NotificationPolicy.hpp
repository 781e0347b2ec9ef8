#pragma once
// When the desktop is told about the dongle: which of its comings and goings
// and of the vendor's new versions become a notification, and when. Pure
// rules, no bus and no toolkit; the clock and the window's focus are asked
// through the functions given. One thread (the GUI thread in the program).
//
// - A removal is told only once it has lasted: a connection within
//   RECONNECT_GRACE of it is the same dongle coming back (a reset, an
//   upgrade's restart, a loose plug) and nothing is said of either.
// - Notifications are at least MINIMUM_GAP apart; what comes sooner waits,
//   and of the dongle's state only the latest is told.
// - A new firmware version is told once per run.
// - Nothing is shown while the window has the focus: the user sees it there.

#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <set>
#include <string>

namespace lumvara {

struct Notice {
    enum class Kind { Connected, Removed, NewFirmware };
    Kind kind;
    // The dongle's firmware version (Connected) or the new one (NewFirmware).
    std::string version;

    bool operator==(const Notice&) const = default;
};

class NotificationPolicy {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr Clock::duration RECONNECT_GRACE = std::chrono::seconds(3);
    static constexpr Clock::duration MINIMUM_GAP = std::chrono::seconds(5);

    NotificationPolicy(std::function<Clock::time_point()> now, std::function<bool()> windowFocused);

    void dongleConnected(const std::string& firmwareVersion);
    void dongleRemoved();
    void newFirmware(const std::string& version);

    // The notification to show now, if any. At most one: the next can come
    // at nextDue() at the earliest.
    std::optional<Notice> take();
    // When take() may have something again; nothing while nothing waits.
    std::optional<Clock::time_point> nextDue() const;

  private:
    void settle(Clock::time_point now);

    const std::function<Clock::time_point()> now;
    const std::function<bool()> windowFocused;
    std::optional<Clock::time_point> lastShown;
    std::optional<Clock::time_point> removedAt;  // a removal not told yet
    std::optional<Notice> pendingState;          // waiting for the gap
    std::optional<Notice> lastStateTold;
    std::deque<std::string> pendingFirmware;
    std::set<std::string> firmwareTold;
};

}  // namespace lumvara
