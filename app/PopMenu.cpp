#include "app/PopMenu.hpp"

#include <wx/intl.h>

#include "status/DongleFacts.hpp"

namespace lumvara {

PopMenu::PopMenu(wxListBox* parent, int index, std::optional<int> sourceState,
                 VeskCommands& commands)
    : parent(parent), index(index), commands(commands) {
    const bool connected =
        index >= 0 && isRecentDeviceInUse(static_cast<std::size_t>(index), sourceState);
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
