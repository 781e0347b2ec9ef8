// The window shell (status bar, tray icon, minimise and quit) and the
// dongle's coming and going.

#include "app/MainFrame.hpp"

#include <algorithm>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/filename.h>
#include <wx/hyperlink.h>
#include <wx/iconbndl.h>
#include <wx/intl.h>
#include <wx/listbox.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>
#ifdef __WXGTK__
#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif
#endif

#include "app/GuiPoster.hpp"
#include "app/LumvaraTaskBarIcon.hpp"
#include "app/ShownText.hpp"
#include "protocol/VeskLog.hpp"
#include "status/DongleFacts.hpp"

namespace lumvara {

namespace {

// What a status text shows while there is no dongle to tell it.
const wxString NO_VALUE = wxString::FromUTF8("\u2013");

#ifdef __WXGTK__
// wx's own status bar, as GTK has none, repaints the whole frame at once
// (with a round trip to the X server) whenever its text changes, so that
// the text shows before a long operation. Nothing here is long, and the
// text changes once a second while no dongle is there: it is drawn with
// the frame's next repaint instead.
class QuietStatusBar : public wxStatusBar {
  public:
    using wxStatusBar::wxStatusBar;

  protected:
    void DoUpdateStatusText(int number) override {
        wxRect field;
        if (GetFieldRect(number, field)) Refresh(true, &field);
    }
};
#endif

// wx on GTK sets each container's focus chain, at idle time, from the
// children that could take the focus then. A panel or box inside a disabled
// one could not: it is left out, and stays out once enabled, so that Tab
// would pass its controls by. Moving a child to where it already is has wx
// set its parent's chain anew.
void renewFocusChains(wxWindow& container) {
#ifdef __WXGTK__
    const wxWindowList& children = container.GetChildren();
    if (children.empty()) return;
    for (wxWindow* child : children)
        renewFocusChains(*child);
    wxWindow* first = children.front();
    first->MoveAfterInTabOrder(first);
#else
    (void)container;
#endif
}

}  // namespace

MainFrame::MainFrame(VeskCommands& commands, MainFrameResources resources, VendorEndpoints vendor,
                     UpgradeThreadSlot* upgrades)
    : wxFrame(nullptr, wxID_ANY, "Lumvara", wxDefaultPosition, wxSize(930, 560)),
      commands(commands),
      resources(std::move(resources)),
      vendor(std::move(vendor)),
      upgrades(upgrades) {
    for (std::string_view word : SOURCE_STATE_WORDS)
        sourceStateStr.push_back(translatedWord(word));
    for (std::string_view word : LE_AUDIO_STATE_WORDS)
        leaStateStr.push_back(translatedWord(word));

    const wxString iconPath = wxFileName(this->resources.appPath, "LumvaraApp.ico").GetFullPath();
    wxIconBundle icons;
    if (wxFileName::FileExists(iconPath)) icons = wxIconBundle(iconPath, wxBITMAP_TYPE_ICO);
    SetIcons(icons);
    CreateStatusBar(1);
    update_status_bar(_("Initializing"));

    buildLayout();
    wireSwitches();
    keepContentVisible();
    windowIcon = new LumvaraTaskBarIcon(this, icons, this->resources.appPath);
    bindWindowShell();
    gui_poster::attachFrame(*this);
}

MainFrame::~MainFrame() {
    gui_poster::detachFrame(*this);
    // GTK takes the focus away from a focused entry only once this object is
    // gone; its handlers must not run then.
    unbindEntries();
    // The tray icon goes with the frame, whichever way the frame went.
    if (windowIcon) {
        windowIcon->dismiss();
        windowIcon->Destroy();
    }
}

#ifdef __WXGTK__
wxStatusBar* MainFrame::OnCreateStatusBar(int number, long style, wxWindowID id,
                                          const wxString& name) {
    auto* bar = new QuietStatusBar(this, id, style, name);
    bar->SetFieldsCount(number);
    return bar;
}
#endif

bool MainFrame::canHideToTray() const {
    return windowIcon && windowIcon->inTray();
}

void MainFrame::bindWindowShell() {
    // GTK also reports the restoring of a minimised frame: hiding it then
    // would take the frame away again as soon as it is back.
    Bind(wxEVT_ICONIZE, [this](wxIconizeEvent& event) {
        if (event.IsIconized()) hide_window();
    });
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { quit_window(); });
    minimizeButton->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
        if (canHideToTray())
            hide_window();
        else
            Iconize(true);
    });
    quitButton->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { quit_window(); });
    followTray();
}

void MainFrame::update_status_bar(const wxString& info) {
    SetStatusText(info);
}

void MainFrame::hide_window() {
    // Without a tray icon there would be nothing left to bring the window
    // back with: it stays an ordinary minimised window then.
    if (!canHideToTray()) return;
    if (IsShown()) Hide();
}

void MainFrame::startHidden(std::chrono::milliseconds trayWait) {
    if (canHideToTray()) {
        veskLog("MainFrame: started hidden in the tray");
        return;
    }
    trayWaitTimer.Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
        if (IsShown()) return;
        if (canHideToTray()) {
            veskLog("MainFrame: started hidden in the tray");
            return;
        }
        veskLog("MainFrame: no tray; started minimised");
        Iconize(true);
        Show();
    });
    trayWaitTimer.StartOnce(static_cast<int>(trayWait.count()));
}

void MainFrame::bringForward(const std::string& activationToken) {
    veskLog(activationToken.empty()
                ? "MainFrame: window brought forward"
                : "MainFrame: window brought forward with the desktop's activation token");
#ifdef __WXGTK__
    // GTK keeps, across Hide, that the window manager had minimised the
    // frame, and would map it minimised again (WM_HINTS initial state
    // Iconic), for the iconize handler to hide at once; wx no longer counts
    // it iconized by then. Deiconified first, it is mapped as a normal window.
    Iconize(false);
    if (!activationToken.empty()) {
        GtkWindow* window = GTK_WINDOW(GetHandle());
#ifdef GDK_WINDOWING_WAYLAND
        // Raise() presents the window, which on Wayland activates it with
        // this token.
        if (GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
            GDK_IS_WAYLAND_DISPLAY(display))
            gdk_wayland_display_set_startup_notification_id(display, activationToken.c_str());
        else
#endif
            gtk_window_set_startup_id(window, activationToken.c_str());
    }
#else
    // Elsewhere restoring a frame that is not minimised would also undo its
    // maximising.
    if (IsIconized()) Iconize(false);
#endif
    if (!IsShown()) Show();
    Raise();
}

void MainFrame::followTray() {
    const wxString label = canHideToTray() ? _("Minimize to System Tray") : _("Minimize");
    if (minimizeButton->GetLabel() == label) return;
    minimizeButton->SetLabel(label);
    keepContentVisible();
}

void MainFrame::quit_window() {
    if (quitting) return;
    quitting = true;
    gui_poster::detachFrame(*this);
    unbindEntries();
    windowIcon->dismiss();
    windowIcon->Destroy();
    windowIcon = nullptr;
    Destroy();
    // The frame goes, and the loop ends, at the next idle time: a press that
    // came through the accessibility interface brings no input event that
    // would start one.
    wxWakeUpIdle();
}

void MainFrame::enable_settings_widgets(bool enable) {
    if (dfuUndergoing) return;
    if (enable) {
        audioModeSb->Enable(hasAudioModes(a2dpSink));
        broadcastAndPairedDevicePanel->Enable();
        settingsPanel->Enable();
        const std::initializer_list<wxWindow*> enabled{audioModeSb, broadcastAndPairedDevicePanel,
                                                       settingsPanel};
        for (wxWindow* root : enabled)
            renewFocusChains(*root);
        thirdPartyLink->Refresh();
        supportLink->Refresh();
    } else {
        audioModeSb->Disable();
        broadcastAndPairedDevicePanel->Disable();
        settingsPanel->Disable();
    }
    if (dfuButton) dfuButton->Enable(enable);
}

void MainFrame::dongleFound(const DongleDetection& detection) {
    update_status_bar(_("Use Tarnwick dongle on ") + " " + shownText(detection.port));
    variant = detection.firmware.variant;
    firmwareVersion = detection.firmware.firmwareVersion;
    a2dpSink = detection.firmware.a2dpSink;
    connectedDetection = detection.number;
    resetBroadcastEntries();

    // What is known until the vendor answers; a link left from an earlier
    // dongle would describe another firmware.
    if (!dfuUndergoing) {
        versionPanelSizer->Hide(newFirmwareUrl);
        dfuInfo->SetLabelText(_("Current firmware: ") + shownText(firmwareVersion));
        versionPanelSizer->Show(dfuInfo);
        relayoutVersionPanel();
    }
    enable_settings_widgets(true);
}

void MainFrame::latestVersionFound(std::uint64_t detection, const std::string& latest) {
    if (detection != connectedDetection || connectedDetection == 0 || dfuUndergoing) return;
    const wxString fw = shownText(firmwareVersion);
    switch (latestVersionNews(latest, firmwareVersion)) {
        case LatestVersionNews::Unavailable:
            versionPanelSizer->Hide(dfuInfo);
            showNewFirmwareLink(_("Current firmware: ") + fw + _(", check the latest."),
                                vendor.productPageUrl());
            break;
        case LatestVersionNews::Newer:
            versionPanelSizer->Hide(dfuInfo);
            showNewFirmwareLink(
                _("New Firmware is available") + " " + fw + " -> " + shownText(latest),
                vendor.downloadUrl(latest));
            break;
        case LatestVersionNews::NotNewer:
            dfuInfo->SetLabelText(_("Firmware") + " " + fw);
            relayoutVersionPanel();
            break;
    }
}

void MainFrame::showNewFirmwareLink(const wxString& label, const std::string& url) {
    newFirmwareUrl->SetLabelText(label);
    newFirmwareUrl->SetURL(wxString::FromUTF8(url));
    versionPanelSizer->Show(newFirmwareUrl);
    relayoutVersionPanel();
}

void MainFrame::relayoutVersionPanel() {
    versionPanelSizer->Layout();
    aboutSbSizer->Layout();
    keepContentVisible();
}

void MainFrame::keepContentVisible() {
    // Texts are as wide as the language and the fonts make them; the frame
    // never becomes too small to show them (a longer firmware link, too).
    // The reset note's height follows from the width the layout gives it,
    // so a second round lays out what that changed.
    for (int round = 0; round < 2; ++round) {
        const wxSize needed = appSizer->GetMinSize();
        SetMinClientSize(needed);
        const wxSize now = GetClientSize();
        if (now.x < needed.x || now.y < needed.y)
            SetClientSize(std::max(now.x, needed.x), std::max(now.y, needed.y));
        appPanel->SetSize(GetClientSize());
        appPanel->Layout();
        if (!fitResetNote()) break;
    }
}

void MainFrame::dongleMissing() {
    showNoDongle(_("Please insert your Tarnwick dongle"));
}

void MainFrame::dongleInUse() {
    showNoDongle(_("Your Tarnwick dongle is in use by another program"));
}

void MainFrame::dongleNotPermitted(const std::string& path) {
    // TRANSLATORS: %s is the dongle's device, such as /dev/ttyACM0. "Permissions"
    // is the name of a section of the README, which is in English.
    showNoDongle(wxString::Format(
        _("Lumvara may not open your Tarnwick dongle (%s): see Permissions in the README"),
        shownText(path)));
}

// Nothing on screen may describe a dongle that is not there. This runs once
// a second while no dongle is there: widgets change only when they differ.
void MainFrame::showNoDongle(const wxString& status) {
    update_status_bar(status);
    connectedDetection = 0;
    if (!pairedDeviceListbox->IsEmpty()) pairedDeviceListbox->Clear();
    bool relayout = false;
    for (wxStaticText* text : {dongleStateText, leaStateText, codecInUseText})
        relayout = setStatusText(*text, NO_VALUE) || relayout;
    if (relayout) relayoutAudioModeBox();
    resetBroadcastEntries();
    if (dfuInfo->IsShown() || newFirmwareUrl->IsShown()) {
        versionPanelSizer->Hide(dfuInfo);
        versionPanelSizer->Hide(newFirmwareUrl);
        relayoutVersionPanel();
    }
    enable_settings_widgets(false);
}

}  // namespace lumvara
