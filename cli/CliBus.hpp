#pragma once
// The command line when a window is running: each command is a call to the
// window's object on the session bus (resources/dbus/), which applies the
// window's own preconditions. Synchronous calls with a short time-out; the
// bus never starts anything on the command line's behalf.
// The command line's one thread.

#include <optional>

#include "cli/CliCommand.hpp"

typedef struct _GVariant GVariant;

namespace lumvara {

// The window's method that a change calls, with its arguments.
struct WindowCall {
    const char* method;
    GVariant* parameters;  // floating, or null for none
};

// For the commands that change the dongle: mode, broadcast name and key,
// switch, device connect and delete, devices clear.
WindowCall windowCallFor(const CliCommand& command);

// Empty when no window is running: there is no session bus, or nothing owns
// the name (the command line then opens the dongle itself).
std::optional<Outcome> runOverBus(const CliCommand& command);

}  // namespace lumvara
