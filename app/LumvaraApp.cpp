#include "app/LumvaraApp.hpp"

#include <cstdio>
#include <cstdlib>

#include <wx/debug.h>
#include <wx/filename.h>
#include <wx/image.h>
#include <wx/log.h>

#include "app/AppPaths.hpp"
#include "app/GuiPoster.hpp"
#include "app/MainFrame.hpp"
#include "app/VendorService.hpp"
#include "app/VeskSmDelegate.hpp"
#ifdef __WXMSW__
#include "app/WindowsConsole.hpp"
#endif
#include "link/VeskStateMachine.hpp"
#include "protocol/VeskLog.hpp"

namespace {

wxBitmap loadPng(const wxString& dir, const wxString& name) {
    const wxString path = wxFileName(dir, name).GetFullPath();
    wxImage image;
    if (!wxFileName::FileExists(path) || !image.LoadFile(path, wxBITMAP_TYPE_PNG)) {
        veskLog({"LumvaraApp: cannot read ", path.utf8_string()});
        return wxBitmap();
    }
    return wxBitmap(image);
}

// A failed toolkit check is reported, not shown in a dialog.
void reportAssertion(const wxString& file, int line, const wxString& func, const wxString& cond,
                     const wxString& msg) {
    std::fprintf(stderr, "wx assertion %s failed in %s (%s:%d): %s\n", cond.utf8_str().data(),
                 func.utf8_str().data(), file.utf8_str().data(), line, msg.utf8_str().data());
}

}  // namespace

LumvaraApp::LumvaraApp() = default;
LumvaraApp::~LumvaraApp() = default;

bool LumvaraApp::Initialize(int& argc, wxChar** argv) {
#ifdef __WXMSW__
    reachParentConsole();
#endif
#ifdef __WXGTK__
    // The window draws nothing with OpenGL, but GTK would load and probe the
    // GL libraries as it opens the display: tens of milliseconds and
    // megabytes at every start. A user's own setting is kept.
    setenv("GDK_GL", "disable", 0);
#endif
    return wxApp::Initialize(argc, argv);
}

bool LumvaraApp::OnInit() {
    // Errors never reach the user as dialogs; wx's own messages go to
    // standard error, apart from the diagnostic lines.
    delete wxLog::SetActiveTarget(new wxLogStderr);
    wxSetAssertHandler(reportAssertion);

    const auto languageCode = systemLanguageCode();
    const wxString appPath = applicationDirectory();
    const wxString localedir = appPath + wxFileName::GetPathSeparator() + "locales";
    if (const auto catalog = openCatalog(localedir, languageCode))
        veskLog({"LumvaraApp: texts from ", catalog->utf8_string()});
    else
        veskLog("LumvaraApp: texts in English");

    wxImage::AddHandler(new wxPNGHandler);
    wxImage::AddHandler(new wxICOHandler);
    MainFrameResources resources{appPath,
                                 {loadPng(appPath, "onS.png"), loadPng(appPath, "offS.png")}};

    // The state machine exists before the frame, which sends its commands to
    // it; its link thread starts only once the frame is shown.
    const VendorEndpoints endpoints = VendorEndpoints::configured();
    vendor = std::make_unique<CurlVendorService>(
        endpoints, wxFileName(appPath, "cacert.pem").GetFullPath().utf8_string());
    delegate = std::make_unique<VeskSmDelegate>(gui_poster::post, *vendor);
    stateMachine = std::make_unique<VeskStateMachine>(*delegate, gui_poster::post);

    gui_poster::open(*this);
#ifdef __WXMSW__
    UpgradeThreadSlot* const firmwareUpgrades = &upgrades;
#else
    UpgradeThreadSlot* const firmwareUpgrades = nullptr;  // the library is Windows only
#endif
    auto* frame = new MainFrame(*stateMachine, std::move(resources), endpoints, firmwareUpgrades);
    frame->enable_settings_widgets(false);
    frame->Show();
    Bind(wxEVT_IDLE, &LumvaraApp::reportFirstIdle, this);
    linkThread = stateMachine->start();
    return true;
}

void LumvaraApp::reportFirstIdle(wxIdleEvent& event) {
    Unbind(wxEVT_IDLE, &LumvaraApp::reportFirstIdle, this);
    veskLog("LumvaraApp: window shown");
    event.Skip();
}

int LumvaraApp::OnExit() {
    // Whatever the threads still post is dropped from here on.
    gui_poster::close();
    // The link loop ends within its current wait; the observer's query
    // thread is cancelled and joined with it.
    linkThread = {};
    stateMachine.reset();
    delegate.reset();
    vendor.reset();
    // The process ends when a running upgrade does.
    if (upgrades.running()) veskLog("LumvaraApp: waiting for the firmware upgrade to end");
    upgrades.waitForEnd();
    return wxApp::OnExit();
}
