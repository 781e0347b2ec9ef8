#pragma once
// The application object: start-up and the end of the run. GUI thread.
//
// It owns everything the window works with and every thread behind it: the
// web query, the window's observer (with its query thread), the state
// machine and the link thread. OnExit stops and joins those threads before
// the objects they use go, so the process ends normally.

#include <memory>
#include <optional>
#include <thread>

#include <wx/app.h>

#include "dfu/UpgradeThreadSlot.hpp"
#ifdef __WXMSW__
#include "app/msw/WindowsInstance.hpp"
#endif

namespace lumvara {

class BusService;
class DesktopNotifications;
class CommandEcho;
class DongleControl;
class DongleStatusTracker;
class LatestVersionQuery;
class MainFrame;
class VeskSmDelegate;
class VeskStateMachine;

class LumvaraApp : public wxApp {
  public:
    LumvaraApp();
    ~LumvaraApp() override;

#ifdef LUMVARA_SESSION_BUS
    // Asks a Lumvara that runs already to show its window, before this
    // process loads the toolkit: the status this start then ends with.
    // Nothing when none answers; the claim of the name in OnInit decides.
    static std::optional<int> handOverToRunning();
#endif

    bool Initialize(int& argc, wxChar** argv) override;
    bool OnInit() override;
    int OnExit() override;
    int OnRun() override;

  private:
    void startLinkWhenShown(wxIdleEvent& event);
    // Offers the instance on the session bus. When another instance holds
    // the name this copy opens no window: the status it ends with, 0 once
    // the other has shown its window.
    std::optional<int> offerOnSessionBus();
    // The tray's icon and the desktop's notifications follow the dongle.
    void followInTray();

    // In the order they are built; OnExit takes them down in reverse.
    std::unique_ptr<LatestVersionQuery> vendor;
    std::unique_ptr<DongleStatusTracker> status;
    std::unique_ptr<VeskSmDelegate> delegate;
    std::unique_ptr<VeskStateMachine> stateMachine;
    // The window's commands, and those from outside it, each shown where
    // the sender does not show them itself.
    std::unique_ptr<CommandEcho> windowCommands;
    std::unique_ptr<CommandEcho> outsideCommands;
    std::unique_ptr<DongleControl> control;
#ifdef LUMVARA_SESSION_BUS
    std::unique_ptr<BusService> bus;
    std::unique_ptr<DesktopNotifications> notifications;
#endif
    std::jthread linkThread;
    // Outlives the frame: quitting during an upgrade waits for it in OnExit.
    UpgradeThreadSlot upgrades;
    // Another instance runs: this start ends at once, with this status.
    std::optional<int> handedOver;
#ifdef __WXMSW__
    // This session's one Lumvara; released last.
    std::unique_ptr<WindowsInstance> windowsInstance;
#endif
};

}  // namespace lumvara
