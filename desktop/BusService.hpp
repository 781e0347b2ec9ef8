#pragma once
// Lumvara on the session bus: the name com.tarnwick.Lumvara, which keeps one
// instance per session, and the object /com/tarnwick/Lumvara with the
// interface com.tarnwick.Lumvara1 (resources/dbus/, its tables in
// BusInterface). Its properties are the tracker's status, each change
// signalled; its methods go through DongleControl, as the window's clicks go
// through VeskCommands.
//
// GUI thread: GDBus runs the method calls on the main context that the
// toolkit's loop runs (the thread-default one when the object was built).

#include <functional>
#include <memory>
#include <string>

#include "desktop/BusInterface.hpp"
#include "status/DongleControl.hpp"
#include "status/DongleStatus.hpp"

typedef struct _GDBusConnection GDBusConnection;

namespace lumvara {

class BusService {
  public:
    enum class Claim { Owned, HeldElsewhere, Failed };

    // Registers the object on `bus` and follows `tracker`; `activate` shows
    // the window, with the caller's activation token when it gave one.
    BusService(GDBusConnection* bus, DongleStatusTracker& tracker, DongleControl& control,
               std::function<void(const std::string& activationToken)> activate);
    ~BusService();
    BusService(const BusService&) = delete;
    BusService& operator=(const BusService&) = delete;

    // Asks for the well-known name (not queued); `why` tells a failure.
    Claim claimName(std::string* why = nullptr);
    // Asks the instance that holds the name to show its window, handing on
    // `activationToken` when there is one, so that the desktop lets it take
    // the focus.
    static bool activateRunning(GDBusConnection* bus, const std::string& activationToken,
                                std::string* why = nullptr);
    // The desktop's activation token for this start: XDG_ACTIVATION_TOKEN
    // (Wayland), else DESKTOP_STARTUP_ID (X11); empty without either.
    static std::string launchActivationToken();

    struct Impl;

  private:
    std::unique_ptr<Impl> impl;
};

}  // namespace lumvara
