/*
 * Decides which notice is due from a few time stamps and queues. Events only record what happened,
 * take() releases at most one notice, and nextDue() says when to ask again. There is no timer
 * here: a removal ripens when settle() runs in a later call.
 */
#include "desktop/NotificationPolicy.hpp"

#include <algorithm>
#include <utility>

namespace lumvara {

NotificationPolicy::NotificationPolicy(std::function<Clock::time_point()> now,
                                       std::function<bool()> windowFocused)
    : now(std::move(now)), windowFocused(std::move(windowFocused)) {}

// Replaces any state still waiting, so an untold connection gives way to the removal.
void NotificationPolicy::settle(Clock::time_point at) {
    if (removedAt && at - *removedAt >= RECONNECT_GRACE) {
        pendingState = Notice{Notice::Kind::Removed, {}};
        removedAt.reset();
    }
}

void NotificationPolicy::dongleConnected(const std::string& firmwareVersion) {
    const auto at = now();
    settle(at);
    // After settle() a removal still set is under 3 s old: gone at 10.0 and back at 12.9 stays
    // silent, back at 13.0 does not.
    if (removedAt) {
        // Back within the grace: whatever was to be told still holds.
        removedAt.reset();
        return;
    }
    pendingState = Notice{Notice::Kind::Connected, firmwareVersion};
}

void NotificationPolicy::dongleRemoved() {
    const auto at = now();
    settle(at);
    // A repeated removal keeps the first time, so the grace is not extended.
    if (!removedAt) removedAt = at;
}

void NotificationPolicy::newFirmware(const std::string& version) {
    if (version.empty() || firmwareTold.count(version) ||
        std::find(pendingFirmware.begin(), pendingFirmware.end(), version) != pendingFirmware.end())
        return;
    pendingFirmware.push_back(version);
}

std::optional<Notice> NotificationPolicy::take() {
    const auto at = now();
    settle(at);
    if (lastShown && at - *lastShown < MINIMUM_GAP) return std::nullopt;
    while (pendingState || !pendingFirmware.empty()) {
        Notice notice;
        if (pendingState) {
            notice = *std::exchange(pendingState, std::nullopt);
            // The state came back to what the user was last told.
            if (notice == lastStateTold) continue;
            lastStateTold = notice;
        } else {
            notice = Notice{Notice::Kind::NewFirmware, pendingFirmware.front()};
            pendingFirmware.pop_front();
            firmwareTold.insert(notice.version);
        }
        // Already recorded as told above, so it is not repeated once the focus goes; lastShown
        // stays, so no gap starts.
        if (windowFocused()) continue;
        lastShown = at;
        return notice;
    }
    return std::nullopt;
}

std::optional<NotificationPolicy::Clock::time_point> NotificationPolicy::nextDue() const {
    std::optional<Clock::time_point> due;
    if (removedAt) due = *removedAt + RECONNECT_GRACE;
    if (pendingState || !pendingFirmware.empty()) {
        const auto ready = lastShown ? *lastShown + MINIMUM_GAP : Clock::time_point::min();
        // Last shown at 10 s, removal at 11 s, firmware waiting: min(14, 15) gives 14.
        due = due ? std::min(*due, ready) : ready;
    }
    return due;
}

}  // namespace lumvara
