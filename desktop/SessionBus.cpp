#include "desktop/SessionBus.hpp"

#include <cstdlib>
#include <filesystem>

#include <gio/gio.h>

namespace lumvara {

namespace session_bus {

namespace {

// A bus that takes longer is taken as hung: the window's start and a
// command wait no longer than this for it.
constexpr int CONNECT_TIMEOUT_MS = 2000;
constexpr const char* NO_ANSWER = "the session bus does not answer";

// A bus that did not answer is given up for the rest of the process and
// for the programs it starts: the toolkit's own users of the bus (its
// accessibility bridge) fail at once on this address instead of hanging,
// and the window the command line hands over to knows why.
constexpr const char* GIVEN_UP_ADDRESS = "disabled:";
constexpr const char* UNANSWERED_VARIABLE = "LUMVARA_SESSION_BUS_UNANSWERED";

// One attempt per process, static because it may outlive the wait: GIO
// does not cancel its Hello, so a bus that accepts and then says nothing
// keeps the attempt in GIO's hands after the caller has given up.
struct Attempt {
    GDBusConnection* connection = nullptr;
    GError* error = nullptr;
    bool done = false;
    bool late = false;
};

void connected(GObject*, GAsyncResult* result, gpointer data) {
    auto* attempt = static_cast<Attempt*>(data);
    attempt->connection = g_dbus_connection_new_for_address_finish(result, &attempt->error);
    attempt->done = true;
}

gboolean tooLate(gpointer data) {
    static_cast<Attempt*>(data)->late = true;
    return G_SOURCE_REMOVE;
}

GDBusConnection* connectTo(const std::string& where, std::string& failure) {
    if (const char* unanswered = std::getenv(UNANSWERED_VARIABLE);
        unanswered && *unanswered && where == GIVEN_UP_ADDRESS) {
        failure = NO_ANSWER;
        return nullptr;
    }
    static Attempt attempt;
    // The attempt's answer and its deadline come on a context of their own,
    // so that waiting for them runs nothing else of the thread's. The
    // connection's "closed" signal would come there too; nothing here
    // listens to it, and its calls and objects use the context that is the
    // thread's default when they are made.
    GMainContext* const context = g_main_context_new();
    g_main_context_push_thread_default(context);
    GCancellable* const cancellable = g_cancellable_new();
    g_dbus_connection_new_for_address(
        where.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, cancellable, connected, &attempt);
    GSource* const deadline = g_timeout_source_new(CONNECT_TIMEOUT_MS);
    g_source_set_callback(deadline, tooLate, &attempt, nullptr);
    g_source_attach(deadline, context);
    while (!attempt.done && !attempt.late)
        g_main_context_iteration(context, TRUE);
    g_source_destroy(deadline);
    g_source_unref(deadline);
    g_main_context_pop_thread_default(context);
    if (!attempt.done) {
        // Ends a connect or a handshake at once; the context stays for an
        // answer that may still come.
        g_cancellable_cancel(cancellable);
        setenv(UNANSWERED_VARIABLE, where.c_str(), 1);
        setenv("DBUS_SESSION_BUS_ADDRESS", GIVEN_UP_ADDRESS, 1);
        failure = NO_ANSWER;
        return nullptr;
    }
    g_object_unref(cancellable);
    g_main_context_unref(context);
    if (!attempt.connection) {
        failure = attempt.error->message;
        g_clear_error(&attempt.error);
    }
    return attempt.connection;
}

}  // namespace

std::string address() {
    if (const char* named = std::getenv("DBUS_SESSION_BUS_ADDRESS"); named && *named) return named;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
        const std::filesystem::path socket = std::filesystem::path(runtime) / "bus";
        std::error_code error;
        if (std::filesystem::is_socket(socket, error)) return "unix:path=" + socket.string();
    }
    return {};
}

GDBusConnection* connection(std::string* why) {
    static std::string failure;
    static GDBusConnection* const bus = []() -> GDBusConnection* {
        const std::string where = address();
        if (where.empty()) {
            failure = "DBUS_SESSION_BUS_ADDRESS is not set";
            return nullptr;
        }
        GDBusConnection* const opened = connectTo(where, failure);
        // The process decides when it ends, not the bus going away.
        if (opened) g_dbus_connection_set_exit_on_close(opened, FALSE);
        return opened;
    }();
    if (!bus && why) *why = failure;
    return bus;
}

}  // namespace session_bus

}  // namespace lumvara
