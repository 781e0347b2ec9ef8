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
#include "app/VeskSmDelegate.hpp"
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

bool LumvaraApp::Initialize(int& argc, wxChar** argv) {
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

    // Leaked on purpose, see the header. The state machine exists before the
    // frame, which sends its commands to it; its link thread starts only once
    // the frame is shown.
    const VendorEndpoints endpoints = VendorEndpoints::configured();
    auto* vendor = new CurlVendorService(
        endpoints, wxFileName(appPath, "cacert.pem").GetFullPath().utf8_string());
    auto* delegate = new VeskSmDelegate([this] { return liveFrame(); }, gui_poster::post, *vendor);
    auto* stateMachine = new VeskStateMachine(*delegate, gui_poster::post);

    gui_poster::open(*this);
#ifdef __WXMSW__
    UpgradeThreadSlot* const firmwareUpgrades = &upgrades;
#else
    UpgradeThreadSlot* const firmwareUpgrades = nullptr;  // the library is Windows only
#endif
    frame = new MainFrame(*stateMachine, std::move(resources), endpoints, firmwareUpgrades);
    frame->enable_settings_widgets(false);
    frame->Show();
    Bind(wxEVT_IDLE, &LumvaraApp::reportFirstIdle, this);
    stateMachine->start();
    return true;
}

void LumvaraApp::reportFirstIdle(wxIdleEvent& event) {
    Unbind(wxEVT_IDLE, &LumvaraApp::reportFirstIdle, this);
    veskLog("LumvaraApp: window shown");
    event.Skip();
}

int LumvaraApp::OnExit() {
    // Reports of an upgrade still running are dropped from here on; the
    // process ends when the upgrade does.
    gui_poster::close();
    if (upgrades.running()) veskLog("LumvaraApp: waiting for the firmware upgrade to end");
    upgrades.waitForEnd();
    return wxApp::OnExit();
}

MainFrame* LumvaraApp::liveFrame() const {
    MainFrame* open = frame.get();
    return open && !open->isQuitting() ? open : nullptr;
}
