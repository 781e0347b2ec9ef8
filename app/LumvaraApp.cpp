#include "app/LumvaraApp.hpp"

#include <cstdio>
#include <cstdlib>

#include <wx/debug.h>
#include <wx/filename.h>
#include <wx/image.h>
#include <wx/intl.h>
#include <wx/log.h>

#include "app/AppPaths.hpp"
#include "app/GuiPoster.hpp"
#include "autostart/Autostart.hpp"
#ifdef __WXGTK__
#include <glib.h>

#include "app/gtk/GtkCheckMarks.hpp"
#include "desktop/DesktopEntry.hpp"
#include "updates/VersionQueryProcess.hpp"
#endif
#include "app/LumvaraTaskBarIcon.hpp"
#include "app/MainFrame.hpp"
#include "app/Pictures.hpp"
#include "app/VeskSmDelegate.hpp"
#include "status/CommandEcho.hpp"
#include "status/DongleControl.hpp"
#include "status/DongleStatus.hpp"
#include "updates/VendorService.hpp"
#ifdef LUMVARA_SESSION_BUS
#include "desktop/BusService.hpp"
#include "desktop/DesktopNotifications.hpp"
#include "desktop/SessionBus.hpp"
#endif
#ifdef __WXMSW__
#include "app/msw/WindowsConsole.hpp"
#endif
#include "link/ScanLog.hpp"
#include "link/VeskStateMachine.hpp"
#include "protocol/OutsideText.hpp"
#include "protocol/VeskLog.hpp"

namespace lumvara {

namespace {

// A failed toolkit check is reported, not shown in a dialog.
void reportAssertion(const wxString& file, int line, const wxString& func, const wxString& cond,
                     const wxString& msg) {
    std::fprintf(stderr, "wx assertion %s failed in %s (%s:%d): %s\n", cond.utf8_str().data(),
                 func.utf8_str().data(), file.utf8_str().data(), line, msg.utf8_str().data());
}

#ifdef LUMVARA_SESSION_BUS
// The desktop's activation token for this start, for the running Lumvara to
// raise its window with: first read before GTK takes DESKTOP_STARTUP_ID out
// of the environment as the toolkit starts.
const std::string& launchActivationToken() {
    static const std::string token = BusService::launchActivationToken();
    return token;
}
#endif

}  // namespace

LumvaraApp::LumvaraApp() = default;
LumvaraApp::~LumvaraApp() = default;

#ifdef LUMVARA_SESSION_BUS
std::optional<int> LumvaraApp::handOverToRunning() {
    GDBusConnection* const connection = session_bus::connection();
    if (!connection || !BusService::activateRunning(connection, launchActivationToken()))
        return std::nullopt;
    veskLog("LumvaraApp: Lumvara runs already; its window is brought forward");
    return EXIT_SUCCESS;
}
#endif

bool LumvaraApp::Initialize(int& argc, wxChar** argv) {
#ifdef __WXMSW__
    reachParentConsole();
#endif
#ifdef __WXGTK__
    // The window draws nothing with OpenGL, but GTK would load and probe the
    // GL libraries as it opens the display: tens of milliseconds and
    // megabytes at every start. A user's own setting is kept.
    setenv("GDK_GL", "disable", 0);
    // The desktop matches the window to its desktop entry by this name (the
    // X11 WM_CLASS, the Wayland app_id): its icon, its name, pinning.
    g_set_prgname(DESKTOP_ID);
    SetAppName(DESKTOP_ID);
#endif
#ifdef LUMVARA_SESSION_BUS
    // GTK's accessibility bridge asks the session bus for its own bus as the
    // toolkit starts, with no time-out: a bus that does not answer is found
    // and given up here first.
    session_bus::connection();
    launchActivationToken();
#endif
    return wxApp::Initialize(argc, argv);
}

bool LumvaraApp::OnInit() {
    // Errors never reach the user as dialogs; wx's own messages go to
    // standard error, apart from the diagnostic lines.
    delete wxLog::SetActiveTarget(new wxLogStderr);
    wxSetAssertHandler(reportAssertion);
    // The options; LUMVARA_VERBOSE=1 does the same as --verbose.
    bool hidden = false;
    for (int i = 1; i < argc; ++i) {
        if (argv[i] == "--verbose") setVerboseLog(true);
        if (argv[i] == HIDDEN_ARGUMENT) hidden = true;
    }
#ifdef __WXMSW__
    windowsInstance = WindowsInstance::claim();
    if (!windowsInstance) {
        veskLog("LumvaraApp: Lumvara runs already; its window is brought forward");
        handedOver = EXIT_SUCCESS;
        return true;  // and OnRun ends the run at once
    }
#endif

    const auto languageCode = systemLanguageCode();
    const wxString appPath = applicationDirectory();
    const wxString localedir = appPath + wxFileName::GetPathSeparator() + "locales";
    if (const auto catalog = openCatalog(localedir, languageCode))
        veskLog({"LumvaraApp: texts from ", catalog->utf8_string()});
    else
        veskLog("LumvaraApp: texts in English");

#ifdef __WXGTK__
    useCheckMarkPictures();
#endif
    wxImage::AddHandler(new wxPNGHandler);
    wxImage::AddHandler(new wxICOHandler);
    MainFrameResources resources{appPath,
                                 {loadPicture(appPath, "onS"), loadPicture(appPath, "offS")}};

    // The state machine exists before the frame, which sends its commands to
    // it; its link thread starts once the frame is on the screen.
    const VendorEndpoints endpoints = VendorEndpoints::configured();
    auto curlQuery = std::make_unique<CurlVendorService>(
        endpoints, wxFileName(appPath, "cacert.pem").GetFullPath().utf8_string());
#ifdef __WXGTK__
    vendor = std::make_unique<ProcessVendorService>(
        wxFileName(appPath, "lumvara-version-query").GetFullPath().utf8_string(),
        std::move(curlQuery));
#else
    vendor = std::move(curlQuery);
#endif
    status = std::make_unique<DongleStatusTracker>(translatedCodecWords());
    delegate = std::make_unique<VeskSmDelegate>(gui_poster::post, *vendor, status.get());
    stateMachine = std::make_unique<VeskStateMachine>(*delegate, gui_poster::post);
    windowCommands = std::make_unique<CommandEcho>(
        *stateMachine, *status,
        [this](const CommandEcho::Indication& indication) { indication(*status); });
    outsideCommands = std::make_unique<CommandEcho>(
        *stateMachine, *status,
        [this](const CommandEcho::Indication& indication) { indication(*delegate); });
    handedOver = offerOnSessionBus();
    if (handedOver) return true;

    gui_poster::open(*this);
#ifdef __WXMSW__
    UpgradeThreadSlot* const firmwareUpgrades = &upgrades;
#else
    UpgradeThreadSlot* const firmwareUpgrades = nullptr;  // the library is Windows only
#endif
    auto* frame = new MainFrame(*windowCommands, std::move(resources), endpoints, firmwareUpgrades);
    frame->enable_settings_widgets(false);
    if (hidden) {
        frame->startHidden();
    } else {
        frame->Show();
    }
    followInTray();
#ifdef __WXMSW__
    // The installer's quit takes the tray's Quit path: the port is closed and
    // the threads joined before the process ends and its files are replaced.
    WindowsInstance::Requests requests;
    requests.bringForward = [] {
        if (MainFrame* shown = gui_poster::liveFrame()) shown->bringForward();
    };
    requests.quit = [] {
        if (MainFrame* shown = gui_poster::liveFrame()) shown->Close();
    };
    windowsInstance->attach(std::move(requests));
#endif
    Bind(wxEVT_IDLE, &LumvaraApp::startLinkWhenShown, this);
    return true;
}

void LumvaraApp::followInTray() {
    // The tray's icon shows whether a dongle is there.
    status->addListener([](const DongleStatus& before, const DongleStatus& now) {
        if (before.connected == now.connected) return;
        if (MainFrame* shown = gui_poster::liveFrame(); shown && shown->windowIcon)
            shown->windowIcon->showConnected(now.connected);
    });
#ifdef LUMVARA_SESSION_BUS
    GDBusConnection* const connection = session_bus::connection();
    if (!connection) return;
    notifications = std::make_unique<DesktopNotifications>(
        connection,
        NotificationTexts{_("Tarnwick dongle connected").utf8_string(),
                          // TRANSLATORS: the body of the "connected" notification.
                          _("Firmware version %s").utf8_string(),
                          _("Tarnwick dongle removed").utf8_string(),
                          // TRANSLATORS: %s is the firmware version, e.g. 1.5.0.
                          _("New firmware %s is available").utf8_string()},
        [] {
            MainFrame* shown = gui_poster::liveFrame();
            return shown && shown->IsActive();
        });
    status->addListener([this](const DongleStatus& before, const DongleStatus& now) {
        if (now.connected && !before.connected)
            notifications->dongleConnected(now.firmwareVersion);
        else if (!now.connected && before.connected)
            notifications->dongleRemoved();
    });
    status->addNewerFirmwareListener(
        [this](const std::string& version) { notifications->newFirmwareAvailable(version); });
#endif
}

int LumvaraApp::OnRun() {
    // A second start opens no window, whether or not the first answered.
    if (handedOver) return *handedOver;
    return wxApp::OnRun();
}

std::optional<int> LumvaraApp::offerOnSessionBus() {
#ifdef LUMVARA_SESSION_BUS
    std::string why;
    GDBusConnection* const connection = session_bus::connection(&why);
    if (!connection) {
        veskLog({"LumvaraApp: no session bus (", why,
                 "): a second Lumvara is kept off by the port lock alone"});
        return std::nullopt;
    }
    control = std::make_unique<DongleControl>(*outsideCommands, *status);
    bus = std::make_unique<BusService>(connection, *status, *control,
                                       [](const std::string& activationToken) {
                                           if (MainFrame* frame = gui_poster::liveFrame())
                                               frame->bringForward(activationToken);
                                       });
    switch (bus->claimName(&why)) {
        case BusService::Claim::Owned:
            return std::nullopt;
        case BusService::Claim::Failed:
            // Whether another instance holds the name is not known: a window
            // that runs is better than none, and the port lock keeps two
            // copies off the dongle. The object stays, for a claim the bus
            // may still grant.
            veskLog({"LumvaraApp: cannot own the bus name (", escapedForLog(why),
                     "); runs without it"});
            return std::nullopt;
        case BusService::Claim::HeldElsewhere:
            break;
    }
    // The name decides: the copy that does not own it never opens a window,
    // even when the owner is too busy to show its own.
    if (!BusService::activateRunning(connection, launchActivationToken(), &why)) {
        // An owner that was quitting has left the name to this copy.
        if (bus->claimName() == BusService::Claim::Owned) return std::nullopt;
        veskLog({"LumvaraApp: Lumvara runs already but did not show its window (",
                 escapedForLog(why), "); this copy ends without one"});
        return EXIT_FAILURE;
    }
    veskLog("LumvaraApp: Lumvara runs already; its window is brought forward");
    return EXIT_SUCCESS;
#else
    return std::nullopt;
#endif
}

void LumvaraApp::startLinkWhenShown(wxIdleEvent& event) {
    Unbind(wxEVT_IDLE, &LumvaraApp::startLinkWhenShown, this);
    veskLog("LumvaraApp: window shown");
    // Started any earlier, the dongle's first reports would be handled before
    // the frame's first paint, and the window would appear that much later;
    // from here the reports take a few milliseconds to fill it.
    linkThread = stateMachine->start();
    event.Skip();
}

int LumvaraApp::OnExit() {
    // Whatever the threads still post is dropped from here on.
    gui_poster::close();
    // The link loop ends within its current wait; the observer's query
    // thread is cancelled and joined with it.
    linkThread = {};
#ifdef LUMVARA_SESSION_BUS
    notifications.reset();
    bus.reset();
#endif
    control.reset();
    outsideCommands.reset();
    windowCommands.reset();
    stateMachine.reset();
    delegate.reset();
    status.reset();
    vendor.reset();
    // The process ends when a running upgrade does.
    if (upgrades.running()) veskLog("LumvaraApp: waiting for the firmware upgrade to end");
    upgrades.waitForEnd();
    return wxApp::OnExit();
}

}  // namespace lumvara
