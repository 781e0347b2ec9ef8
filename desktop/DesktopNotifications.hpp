#pragma once
// The desktop's notifications (org.freedesktop.Notifications) of the dongle's
// comings and goings and of new firmware, as NotificationPolicy decides them.
// GUI thread: the calls, and the GLib timer that tells what had to wait, run
// on the main context wxGTK runs.
//
// Without a notification server nothing is shown and nothing fails: the
// calls are asynchronous and their errors end in one diagnostic line.

#include <functional>
#include <memory>
#include <string>

#include "desktop/NotificationPolicy.hpp"

typedef struct _GDBusConnection GDBusConnection;

namespace lumvara {

// The texts shown, in the user's language, UTF-8. "%s" in a format stands
// for the version.
struct NotificationTexts {
    std::string connectedTitle;       // "Tarnwick dongle connected"
    std::string connectedBodyFormat;  // "Firmware version %s"
    std::string removedTitle;         // "Tarnwick dongle removed"
    std::string newFirmwareFormat;    // "New firmware %s is available"
};

// "%s" of `format` replaced by `value` (once, the first).
std::string formatNotificationText(const std::string& format, const std::string& value);

class DesktopNotifications {
  public:
    // `bus` may be null: then nothing is ever sent.
    DesktopNotifications(GDBusConnection* bus, NotificationTexts texts,
                         std::function<bool()> windowFocused);
    ~DesktopNotifications();
    DesktopNotifications(const DesktopNotifications&) = delete;
    DesktopNotifications& operator=(const DesktopNotifications&) = delete;

    void dongleConnected(const std::string& firmwareVersion);
    void dongleRemoved();
    void newFirmwareAvailable(const std::string& version);

  private:
    void tell();
    void send(const Notice& notice);

    struct Shared;
    GDBusConnection* const bus;
    const NotificationTexts texts;
    NotificationPolicy policy;
    unsigned timer = 0;
    // What the pending D-Bus replies still see once this object is gone.
    std::shared_ptr<Shared> shared;
};

}  // namespace lumvara
