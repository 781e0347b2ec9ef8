#pragma once
// The tray icon of the main frame (a TrayWindow), with its four-item menu.
// GUI thread only.
//
// Where the session bus has an org.kde.StatusNotifierWatcher (KDE, GNOME
// with AppIndicator, Cinnamon, XFCE, Wayland sessions) the icon is a
// StatusNotifierItem (desktop/); otherwise it is this wxTaskBarIcon, in an
// XEmbed tray or the Windows notification area, where one exists; otherwise
// there is none. Either way the menu's entries and actions are the same: the
// item's clicks arrive as this handler's wxEVT_MENU. A click on the icon
// itself brings the window back; the item's Activate (the tray host's left
// click) also hides a window that is shown, as tray-resident panels do.

#include <memory>
#include <string>

#include <wx/iconbndl.h>
#include <wx/taskbar.h>

#include "app/TrayWindow.hpp"

class wxMenu;

namespace lumvara {

class StatusNotifierItem;

class LumvaraTaskBarIcon : public wxTaskBarIcon {
  public:
    // ICON_ACTIVATED is no entry of the menu: the item's Activate.
    enum MenuId {
        SHOW_WINDOW = 1,
        MINIMIZE_TO_TRAY = 2,
        QUIT = 3,
        ICON_ACTIVATED = 4,
        START_AT_LOGIN = 5,  // a check item: ticked while the autostart entry is there
    };

    // The symbolic icons for the StatusNotifierItem are looked up in
    // <appPath>/icons, where the build lays them out as a hicolor theme.
    LumvaraTaskBarIcon(TrayWindow* window, const wxIconBundle& icons, const wxString& appPath);
    ~LumvaraTaskBarIcon() override;

    // An XEmbed tray (or the Windows notification area) exists. False on
    // GNOME and in Wayland sessions.
    static bool trayAvailable();
    // The icon is in a tray now, of either kind: only then may the frame
    // hide, as there is something left to bring it back with.
    bool inTray() const;

    // The icon's look follows the dongle.
    void showConnected(bool connected);
    // Leaves every tray at once, before Destroy(): no click reaches the
    // frame from then on.
    void dismiss();

    wxMenu* CreatePopupMenu() override;
    void OnTaskBarClose(wxCommandEvent& event);
    void OnTaskBarActivate(wxCommandEvent& event);
    void OnTaskBarDeactivate(wxCommandEvent& event);
    void OnIconActivated(wxCommandEvent& event);
    void OnIconClicked(wxTaskBarIconEvent& event);
    // Turns start at login the other way from what the entry says now; a
    // failure is shown in the status bar and logged.
    void OnStartAtLogin(wxCommandEvent& event);

  private:
    // `changed`: a tray came or went since the start.
    void followTrays(bool changed);
    void setWxIcon();
    void queueMenu(int id);
    // The tray host's token for the window it asked for, if it gave one.
    std::string takeActivationToken();

    TrayWindow* const window;
    const wxIconBundle icons;
    bool connected = false;
    bool dismissed = false;
    bool wasInTray = false;
    std::unique_ptr<StatusNotifierItem> item;
};

}  // namespace lumvara
