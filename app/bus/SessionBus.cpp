/*
 * Finds the session bus's address, opens one connection to it and gives every caller the same
 * pointer. The outcome of the first connection() call, a failure included, holds for the rest of
 * the process; there is no second attempt.
 */
#include "app/bus/SessionBus.hpp"

#include <cstdlib>
#include <filesystem>

#include <gio/gio.h>

namespace lumvara {

namespace session_bus {

std::string address() {
    if (const char* named = std::getenv("DBUS_SESSION_BUS_ADDRESS"); named && *named) return named;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
        const std::filesystem::path socket = std::filesystem::path(runtime) / "bus";
        // With the error code a missing or unreadable path counts as no socket instead of
        // throwing.
        std::error_code error;
        if (std::filesystem::is_socket(socket, error)) return "unix:path=" + socket.string();
    }
    return {};
}

GDBusConnection* connection(std::string* why) {
    // Must stand before `bus`, whose initializer writes to it.
    static std::string failure;
    static GDBusConnection* const bus = []() -> GDBusConnection* {
        const std::string where = address();
        if (where.empty()) {
            failure = "DBUS_SESSION_BUS_ADDRESS is not set";
            return nullptr;
        }
        GError* error = nullptr;
        // Both flags are needed: a message bus expects the client's authentication and then its
        // Hello, which gives the connection its unique name.
        GDBusConnection* opened = g_dbus_connection_new_for_address_sync(
            where.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        if (!opened) {
            failure = error->message;
            g_error_free(error);
            return nullptr;
        }
        // The process decides when it ends, not the bus going away.
        g_dbus_connection_set_exit_on_close(opened, FALSE);
        return opened;
    }();
    if (!bus && why) *why = failure;
    // The pointer is lent; a caller that keeps it takes its own reference.
    return bus;
}

}  // namespace session_bus

}  // namespace lumvara
