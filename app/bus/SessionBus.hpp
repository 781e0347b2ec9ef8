#pragma once
// The user's session bus, opened once per process. GUI thread (or the one
// thread of a command-line run).
//
// Only a bus the session names is used: DBUS_SESSION_BUS_ADDRESS, or the
// per-user socket $XDG_RUNTIME_DIR/bus. GIO's own fallback would start a bus
// through X11 autolaunch, a new bus that no other program of the session is on.

#include <string>

typedef struct _GDBusConnection GDBusConnection;

namespace lumvara {

namespace session_bus {

// The session bus's address, or empty when the session has none.
std::string address();

// The connection, or null when there is no session bus or it cannot be
// reached. The first call connects; `why` then says why there is none.
GDBusConnection* connection(std::string* why = nullptr);

}  // namespace session_bus

}  // namespace lumvara
