#pragma once
// Observer of the serial link. Called on the link thread only, never with the
// link's portLock held.

#include <optional>
#include <string>

#include "protocol/VeskMessage.hpp"

class VeskInterfaceDelegate {
  public:
    virtual ~VeskInterfaceDelegate() = default;

    // true with the opened port's name, or false with no port after every reset.
    virtual void interfaceState(bool /*enabled*/, const std::optional<std::string>& /*port*/) {}
    // One parsed line; the next line is not read until this returns.
    virtual void handleMessage(const VeskMessage& /*message*/) {}
};
