#pragma once
// Observer of the serial link. Called on the link thread only, never with the
// link's portLock held.

#include <chrono>
#include <optional>
#include <string>

#include "protocol/VeskMessage.hpp"

namespace lumvara {

class VeskInterfaceDelegate {
  public:
    virtual ~VeskInterfaceDelegate() = default;

    // true with the opened port's name, or false with no port after every reset.
    virtual void interfaceState(bool /*enabled*/, const std::optional<std::string>& /*port*/) {}
    // One parsed line; the next line is not read until this returns.
    virtual void handleMessage(const VeskMessage& /*message*/) {}
    // Asked by the read loop before each wait for the next line: how much
    // longer the observer waits for a reply, or nothing when it waits for
    // none. Throws once that time is over, which resets the link.
    virtual std::optional<std::chrono::milliseconds> replyWaitLeft(
        std::chrono::steady_clock::time_point /*now*/) {
        return std::nullopt;
    }
    // A discovery pass found the dongle's port held by another program and
    // opened no port; the reset that ends the pass follows.
    virtual void portInUse(const std::string& /*port*/) {}
    // A discovery pass found the dongle's port at `path`, which this user may
    // not open, and opened no port; the reset that ends the pass follows.
    virtual void portNotPermitted(const std::string& /*path*/) {}
};

}  // namespace lumvara
