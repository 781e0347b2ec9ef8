/*
 * Offers two actions on one row of the device list and passes the chosen one, with the row's
 * index, to VeskCommands.
 */
#include "app/PopMenu.hpp"

#include <wx/intl.h>

namespace lumvara {

namespace {

constexpr int SOURCE_CONNECTED = 4;

}  // namespace

PopMenu::PopMenu(wxListBox* parent, int index, std::optional<int> sourceState,
                 VeskCommands& commands)
    : parent(parent), index(index), commands(commands) {
    // Row 0 with state 5 offers Disconnect; row 1, or a state not yet known, offers Connect.
    // Either label sends the same toggle.
    const bool connected = index == 0 && sourceState && *sourceState >= SOURCE_CONNECTED;
    Append(CONNECTION, connected ? _("Disconnect") : _("Connect"));
    Append(DELETE_DEVICE, _("Delete"));
    Bind(wxEVT_MENU, &PopMenu::connect_disconnect_selected, this, CONNECTION);
    Bind(wxEVT_MENU, &PopMenu::delete_selected, this, DELETE_DEVICE);
}

void PopMenu::delete_selected(wxCommandEvent&) {
    commands.clearIndexedDevice(index);
}

void PopMenu::connect_disconnect_selected(wxCommandEvent&) {
    commands.toggleConnection(index);
}

}  // namespace lumvara
