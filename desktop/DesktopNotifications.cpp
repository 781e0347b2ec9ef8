/*
 * Turns dongle and firmware events into Notify calls on the session bus. Each event is passed to
 * the policy and followed by tell(), which sends what the policy releases and sets one timer for
 * what has to wait; the timer runs tell() again. The calls are asynchronous, and their callback
 * touches only the shared state, so a reply may arrive after the object is destroyed.
 */
#include "desktop/DesktopNotifications.hpp"

#include <algorithm>
#include <chrono>
#include <utility>

#include <gio/gio.h>

#include "desktop/DesktopEntry.hpp"
#include "protocol/VeskLog.hpp"

namespace lumvara {

namespace {

constexpr const char* APP_NAME = "Lumvara";

}  // namespace

// Limits the log to the first failed call of each DesktopNotifications object.
struct DesktopNotifications::Shared {
    bool errorReported = false;
};

// Searches for "%s" instead of using printf, so other percent signs in a text are copied as they
// are and a text without "%s" comes back unchanged.
std::string formatNotificationText(const std::string& format, const std::string& value) {
    std::string text = format;
    if (const auto at = text.find("%s"); at != std::string::npos) text.replace(at, 2, value);
    return text;
}

DesktopNotifications::DesktopNotifications(GDBusConnection* bus, NotificationTexts texts,
                                           std::function<bool()> windowFocused)
    : bus(bus),
      texts(std::move(texts)),
      policy(NotificationPolicy::Clock::now, std::move(windowFocused)),
      shared(std::make_shared<Shared>()) {}

DesktopNotifications::~DesktopNotifications() {
    // The timer's callback holds a raw `this`, so it must not outlive the object.
    if (timer) g_source_remove(timer);
}

void DesktopNotifications::dongleConnected(const std::string& firmwareVersion) {
    policy.dongleConnected(firmwareVersion);
    tell();
}

void DesktopNotifications::dongleRemoved() {
    policy.dongleRemoved();
    tell();
}

void DesktopNotifications::newFirmwareAvailable(const std::string& version) {
    policy.newFirmware(version);
    tell();
}

void DesktopNotifications::tell() {
    // Any event may change what is due, so the old timer is dropped and the time worked out again;
    // at most one is ever pending.
    if (timer) {
        g_source_remove(timer);
        timer = 0;
    }
    // take() has to come before nextDue(): it turns a removal whose grace is over into a notice,
    // and nextDue() then tells only of what still waits.
    if (auto notice = policy.take()) send(*notice);
    const auto due = policy.nextDue();
    if (!due) return;
    using namespace std::chrono;
    // The due time may pass between the two clock readings; a negative wait would become a huge
    // unsigned interval.
    const auto wait = std::max(NotificationPolicy::Clock::duration::zero(),
                               *due - NotificationPolicy::Clock::now());
    // Rounded up: a timer a millisecond early would find nothing due yet.
    const auto waitMs = duration_cast<milliseconds>(wait + milliseconds(1) - nanoseconds(1));
    // With the rounding, 2000.4 ms becomes 2001 and exactly 2000 ms stays 2000.
    timer = g_timeout_add(
        static_cast<guint>(waitMs.count()),
        [](gpointer self) -> gboolean {
            auto* notifications = static_cast<DesktopNotifications*>(self);
            // Cleared first, as returning G_SOURCE_REMOVE ends this source: tell() must not remove
            // it as well, and may store the id of a new timer here.
            notifications->timer = 0;
            notifications->tell();
            return G_SOURCE_REMOVE;
        },
        this);
}

void DesktopNotifications::send(const Notice& notice) {
    std::string summary;
    std::string body;
    switch (notice.kind) {
        case Notice::Kind::Connected:
            summary = texts.connectedTitle;
            if (!notice.version.empty())
                body = formatNotificationText(texts.connectedBodyFormat, notice.version);
            break;
        case Notice::Kind::Removed:
            summary = texts.removedTitle;
            break;
        case Notice::Kind::NewFirmware:
            summary = formatNotificationText(texts.newFirmwareFormat, notice.version);
            break;
    }
    veskLog({"DesktopNotifications: ", summary});
    // Without a bus the notice ends in the log, yet the policy has already counted it as told.
    if (!bus) return;

    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(DESKTOP_ID));
    // No reply is waited for; the shared part says whether an error was
    // reported already, even after this object has gone.
    auto* keep = new std::shared_ptr<Shared>(shared);
    g_dbus_connection_call(
        bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
        "org.freedesktop.Notifications", "Notify",
        g_variant_new("(susssasa{sv}i)", APP_NAME, 0u, DESKTOP_ID, summary.c_str(), body.c_str(),
                      nullptr, &hints, -1),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            // Takes back the heap copy made for this call, so it is freed on every return.
            std::unique_ptr<std::shared_ptr<Shared>> kept(
                static_cast<std::shared_ptr<Shared>*>(data));
            g_autoptr(GError) error = nullptr;
            g_autoptr(GVariant) reply =
                g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
            if (reply || (*kept)->errorReported) return;
            (*kept)->errorReported = true;
            veskLog({"DesktopNotifications: not shown: ", error->message});
        },
        keep);
}

}  // namespace lumvara
