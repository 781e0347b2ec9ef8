#pragma once
// The user's session bus, opened once per process. GUI thread (or the one
// thread of a command-line run).
//
// Only a bus the session names is used: DBUS_SESSION_BUS_ADDRESS, or the
// per-user socket $XDG_RUNTIME_DIR/bus. GIO's own fallback would start a bus
// through X11 autolaunch, a new bus that no other program of the session is on.
//
// A bus that has not answered within 2 s counts as none, for this process
// and the programs it starts: its address becomes "disabled:", and the
// environment says why (LUMVARA_SESSION_BUS_UNANSWERED), so that neither
// the toolkit nor a window started from the command line waits for it again.

#include <string>

typedef struct _GDBusConnection GDBusConnection;

namespace lumvara {

namespace session_bus {

// The session bus's address, or empty when the session has none.
std::string address();

// The connection, or null when there is no session bus, it cannot be
// reached or it does not answer. The first call connects, within 2 s;
// `why` then says why there is none. Call it before the toolkit starts, so
// that the toolkit sees a bus that was given up.
GDBusConnection* connection(std::string* why = nullptr);

}  // namespace session_bus

}  // namespace lumvara
