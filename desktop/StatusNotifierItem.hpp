#pragma once
// The tray icon as modern Linux desktops show it: an org.kde.StatusNotifierItem
// with a com.canonical.dbusmenu menu, registered with the session's
// org.kde.StatusNotifierWatcher (KDE, GNOME with AppIndicator, Cinnamon,
// XFCE, the Wayland panels). The watcher is followed: one that appears later
// gets the item, one that goes leaves the item unavailable.
//
// Written on GDBus directly rather than on libayatana-appindicator: no
// further libraries loaded at every start, no GTK menu built beside wx's,
// and the icon's state (name, pixmaps, tool tip) is wholly ours to set.
//
// GUI thread: GDBus dispatches the host's calls on the main context that
// wxGTK runs. No toolkit here.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "desktop/DbusMenu.hpp"

typedef struct _GCancellable GCancellable;

namespace lumvara {

class StatusNotifierItem {
  public:
    // An image as the protocol carries it: ARGB32 in network byte order.
    struct Pixmap {
        int width = 0;
        int height = 0;
        std::vector<std::uint8_t> argb;
        bool operator==(const Pixmap& other) const = default;
    };
    // What the icon shows; the host prefers the name (looked up in
    // iconThemePath first) to the pixmaps.
    struct Look {
        std::string iconName;
        std::vector<Pixmap> pixmaps;
        std::string toolTip;  // below the title
        bool operator==(const Look& other) const = default;
    };
    struct Settings {
        std::string id;     // stable between runs
        std::string title;  // the application's name
        std::string iconThemePath;
        std::vector<DbusMenu::Entry> menu;
        Look look;
    };
    struct Callbacks {
        std::function<void()> activate;           // a click on the icon
        std::function<void(int id)> menuClicked;  // an entry of the menu
        // After every answer of the watcher, and its coming and going: see
        // watcherPresent() and available().
        std::function<void()> availabilityChanged;
    };

    // `bus` must not be null.
    StatusNotifierItem(GDBusConnection* bus, Settings settings, Callbacks callbacks);
    ~StatusNotifierItem();
    StatusNotifierItem(const StatusNotifierItem&) = delete;
    StatusNotifierItem& operator=(const StatusNotifierItem&) = delete;

    // A watcher is on the bus (known at once from construction on).
    bool watcherPresent() const { return watcher; }
    // The item is registered with a watcher that has a host drawing it.
    bool available() const { return registered && hostRegistered; }

    // Emits NewIcon and NewToolTip when the look changes.
    void setLook(Look look);
    // The host's latest ProvideXdgActivationToken, once: empty when it gave
    // none since the last call.
    std::string takeActivationToken() { return std::exchange(activationToken, {}); }

  private:
    struct Handlers;
    void tryRegister();
    void readHost();
    void setAvailability(bool nowRegistered, bool nowHost);
    void emit(const char* signal);

    GDBusConnection* const bus;
    const Settings settings;
    const Callbacks callbacks;
    Look look;
    std::string activationToken;
    std::string busName;
    std::unique_ptr<DbusMenu> menu;
    struct _GDBusNodeInfo* info = nullptr;
    unsigned registration = 0;
    unsigned nameOwnerId = 0;
    unsigned watcherWatchId = 0;
    unsigned hostSignalIds[2] = {0, 0};
    GCancellable* cancellable = nullptr;
    bool nameOwned = false;
    bool watcher = false;
    bool registering = false;
    // Counts the watchers that came, so that a failed registration is
    // retried only with a watcher other than the one that refused it.
    unsigned watcherArrivals = 0;
    unsigned arrivalsWhenRegistering = 0;
    bool registered = false;
    bool hostRegistered = false;
};

}  // namespace lumvara
