// The notifications as they go out on a session bus of the test's own
// (dbus-run-session): what a notification server receives, and nothing but
// one diagnostic line where there is no server.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <gio/gio.h>

#include "desktop/DesktopNotifications.hpp"
#include "desktop/SessionBus.hpp"
#include "protocol/VeskLog.hpp"

namespace lumvara {

namespace {

// The %s is replaced by the version, in a body for the connected dongle and in a summary for new
// firmware.
const NotificationTexts TEXTS{"Tarnwick dongle connected", "Firmware version %s",
                              "Tarnwick dongle removed", "New firmware %s is available"};

// Runs the main context until `done`, for at most `limit`.
bool runUntil(const std::function<bool()>& done,
              std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    // The steady clock keeps a change of the system time from cutting the wait short or drawing it
    // out.
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        // Does not block when nothing is pending; a blocking call could sleep past the deadline if
        // no event came.
        g_main_context_iteration(nullptr, FALSE);
    }
    return true;
}

// What one Notify call carried. The strings are copies, because the message they come from is
// released after the call.
struct Received {
    std::string app, icon, summary, body, desktopEntry;
    std::int32_t timeout;
};

// An org.freedesktop.Notifications server on a connection of its own.
class NotificationServer {
  public:
    NotificationServer() {
        // A connection separate from the fixture's, so the notification really crosses the bus
        // from one peer to another. The message bus flag makes GDBus register with the bus,
        // without which the connection could not own a name.
        connection = g_dbus_connection_new_for_address_sync(
            session_bus::address().c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        // GDBus checks incoming calls against these types, so they have to match the arguments
        // that Notify is called with, in the same order.
        info = g_dbus_node_info_new_for_xml(
            "<node><interface name='org.freedesktop.Notifications'><method name='Notify'>"
            "<arg type='s' direction='in'/><arg type='u' direction='in'/>"
            "<arg type='s' direction='in'/><arg type='s' direction='in'/>"
            "<arg type='s' direction='in'/><arg type='as' direction='in'/>"
            "<arg type='a{sv}' direction='in'/><arg type='i' direction='in'/>"
            "<arg type='u' direction='out'/></method></interface></node>",
            nullptr);
        static const GDBusInterfaceVTable vtable = {
            &NotificationServer::call, nullptr, nullptr, {}};
        // The object is registered before the name is requested, so whoever sees the name finds an
        // object that answers.
        g_dbus_connection_register_object(connection, "/org/freedesktop/Notifications",
                                          info->interfaces[0], &vtable, this, nullptr, nullptr);
        owner = g_bus_own_name_on_connection(
            connection, "org.freedesktop.Notifications", G_BUS_NAME_OWNER_FLAGS_NONE,
            [](GDBusConnection*, const char*, gpointer self) {
                static_cast<NotificationServer*>(self)->owned = true;
            },
            nullptr, this, nullptr);
    }
    ~NotificationServer() {
        g_bus_unown_name(owner);
        g_dbus_node_info_unref(info);
        g_object_unref(connection);
    }

    std::vector<Received> received;
    // Set by a callback from the main context, so a test has to run that context until this turns
    // true before it sends anything.
    bool owned = false;

  private:
    static void call(GDBusConnection*, const char*, const char*, const char*, const char*,
                     GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
        const char *app, *icon, *summary, *body;
        guint32 replaces;
        GVariant* actions;
        GVariant* hints;
        gint32 timeout;
        // The & formats borrow strings from the parameters, while the @ formats give new
        // references, which are released below.
        g_variant_get(parameters, "(&su&s&s&s@as@a{sv}i)", &app, &replaces, &icon, &summary, &body,
                      &actions, &hints, &timeout);
        // Stays empty if the hint is missing or is not a string, since the lookup then leaves the
        // variable alone.
        const char* entry = "";
        g_variant_lookup(hints, "desktop-entry", "&s", &entry);
        static_cast<NotificationServer*>(self)->received.push_back(
            {app, icon, summary, body, entry, timeout});
        g_variant_unref(actions);
        g_variant_unref(hints);
        // The reply completes the caller's pending call and also uses up the invocation, which
        // must not be touched afterwards.
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", 7u));
    }

    GDBusConnection* connection = nullptr;
    GDBusNodeInfo* info = nullptr;
    unsigned owner = 0;
};

class DesktopNotificationsTest : public testing::Test {
  protected:
    void SetUp() override {
        bus = session_bus::connection();
        ASSERT_NE(bus, nullptr) << "run under dbus-run-session";
        // From here on the log goes into lines, which the tests count by prefix.
        previousSink = setVeskLogSink([this](std::string_view line) { lines.emplace_back(line); });
    }
    // The sink points at this fixture, so it has to be replaced before the fixture is destroyed.
    void TearDown() override { setVeskLogSink(previousSink); }

    int linesStartingWith(const std::string& start) const {
        int count = 0;
        for (const auto& line : lines)
            if (line.rfind(start, 0) == 0) ++count;
        return count;
    }

    GDBusConnection* bus = nullptr;
    std::vector<std::string> lines;
    VeskLogSink previousSink;
};

TEST_F(DesktopNotificationsTest, TheServerGetsTheTextsTheAppAndItsDesktopEntry) {
    NotificationServer server;
    ASSERT_TRUE(runUntil([&] { return server.owned; }));
    DesktopNotifications notifications(bus, TEXTS, [] { return false; });
    notifications.dongleConnected("1.4.2");
    ASSERT_TRUE(runUntil([&] { return server.received.size() == 1; }));
    // A reference into the vector: use it only before the second notification arrives, since
    // adding that one may move the elements.
    const Received& connected = server.received[0];
    EXPECT_EQ(connected.app, "Lumvara");
    EXPECT_EQ(connected.icon, "com.tarnwick.Lumvara");
    EXPECT_EQ(connected.summary, "Tarnwick dongle connected");
    EXPECT_EQ(connected.body, "Firmware version 1.4.2");
    EXPECT_EQ(connected.desktopEntry, "com.tarnwick.Lumvara");
    // A timeout of -1 leaves it to the server how long the notification is shown.
    EXPECT_EQ(connected.timeout, -1);

    // Held for the gap by the GLib timer, then told.
    notifications.newFirmwareAvailable("1.5.0");
    ASSERT_TRUE(runUntil([&] { return server.received.size() == 2; }, std::chrono::seconds(8)));
    EXPECT_EQ(server.received[1].summary, "New firmware 1.5.0 is available");
    EXPECT_EQ(server.received[1].body, "");
    EXPECT_EQ(linesStartingWith("DesktopNotifications: not shown"), 0);
}

TEST_F(DesktopNotificationsTest, WithoutAServerOneDiagnosticLineAndNothingElse) {
    const std::string failed = "DesktopNotifications: not shown";
    {
        DesktopNotifications notifications(bus, TEXTS, [] { return false; });
        notifications.dongleConnected("1.4.2");
        ASSERT_TRUE(runUntil([&] { return linesStartingWith(failed) == 1; }));
        // The next one, after the gap, fails as quietly.
        notifications.newFirmwareAvailable("1.5.0");
        // Waits for the line logged about the second notification itself, not about its failure,
        // so that the wait below starts once it has been handled.
        ASSERT_TRUE(runUntil([&] { return linesStartingWith("DesktopNotifications: New") == 1; },
                             std::chrono::seconds(8)));
        // The condition never holds, so this just runs the main context for 300 ms, time for the
        // second call's error to come back. The count must then still be 1.
        runUntil([] { return false; }, std::chrono::milliseconds(300));
        EXPECT_EQ(linesStartingWith(failed), 1);
    }
    {
        // Gone while its call is under way: the reply must find nothing freed.
        DesktopNotifications gone(bus, TEXTS, [] { return false; });
        gone.dongleConnected("1.4.2");
    }
    // The main context runs again only after the object is gone, so the error arrives without it.
    // The lines of the first block are still there, hence 2: the failure is logged once more for
    // the new object.
    EXPECT_TRUE(runUntil([&] { return linesStartingWith(failed) == 2; }));
}

}  // namespace

}  // namespace lumvara
