#pragma once
// The tray icon of the main frame, with its three-item menu. GUI thread only.

#include <wx/iconbndl.h>
#include <wx/taskbar.h>

class wxFrame;
class wxMenu;

class LumvaraTaskBarIcon : public wxTaskBarIcon {
  public:
    enum MenuId { SHOW_WINDOW = 1, MINIMIZE_TO_TRAY = 2, QUIT = 3 };

    LumvaraTaskBarIcon(wxFrame* frame, const wxIconBundle& icons);

    // False on desktops without a system tray (GNOME, Wayland sessions):
    // there, hiding the frame would leave nothing to bring it back with.
    static bool trayAvailable();

    wxMenu* CreatePopupMenu() override;
    void OnTaskBarClose(wxCommandEvent& event);
    void OnTaskBarActivate(wxCommandEvent& event);
    void OnTaskBarDeactivate(wxCommandEvent& event);

  private:
    wxFrame* const frame;
};
