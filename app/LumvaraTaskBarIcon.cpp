#include "app/LumvaraTaskBarIcon.hpp"

#include <wx/bmpbndl.h>
#include <wx/frame.h>
#include <wx/intl.h>
#include <wx/menu.h>

LumvaraTaskBarIcon::LumvaraTaskBarIcon(wxFrame* frame, const wxIconBundle& icons) : frame(frame) {
    if (!icons.IsEmpty()) SetIcon(wxBitmapBundle::FromIconBundle(icons), "Lumvara");
    Bind(wxEVT_MENU, &LumvaraTaskBarIcon::OnTaskBarActivate, this, SHOW_WINDOW);
    Bind(wxEVT_MENU, &LumvaraTaskBarIcon::OnTaskBarDeactivate, this, MINIMIZE_TO_TRAY);
    Bind(wxEVT_MENU, &LumvaraTaskBarIcon::OnTaskBarClose, this, QUIT);
}

bool LumvaraTaskBarIcon::trayAvailable() {
    return wxTaskBarIcon::IsAvailable();
}

wxMenu* LumvaraTaskBarIcon::CreatePopupMenu() {
    auto* menu = new wxMenu;
    menu->Append(SHOW_WINDOW, _("Show Window"));
    menu->Append(MINIMIZE_TO_TRAY, _("Minimize to System Tray"));
    menu->Append(QUIT, _("Quit"));
    return menu;
}

void LumvaraTaskBarIcon::OnTaskBarClose(wxCommandEvent&) {
    frame->Close();
}

void LumvaraTaskBarIcon::OnTaskBarActivate(wxCommandEvent&) {
    if (!frame->IsShown()) frame->Show();
}

void LumvaraTaskBarIcon::OnTaskBarDeactivate(wxCommandEvent&) {
    if (frame->IsShown()) frame->Hide();
}
