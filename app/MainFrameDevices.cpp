// The most recently used devices. Every action goes to the dongle; the list
// changes only when the dongle reports its next list.

#include <wx/listbox.h>

#include "app/MainFrame.hpp"
#include "app/PopMenu.hpp"
#include "app/ShownText.hpp"
#include "protocol/OutsideText.hpp"
#include "protocol/VeskLog.hpp"

namespace lumvara {

void MainFrame::button_new_pairing() {
    commands.setNewPairing();
}

void MainFrame::button_clear_all() {
    commands.clearAllPairedDevices();
}

std::unique_ptr<PopMenu> MainFrame::contextMenuForSelection() {
    const int row = pairedDeviceListbox->GetSelection();
    if (row == wxNOT_FOUND) return nullptr;
    return std::make_unique<PopMenu>(pairedDeviceListbox, row, commands.getSourceState(), commands);
}

void MainFrame::OnContextMenu(wxContextMenuEvent& event) {
    const auto menu = contextMenuForSelection();
    if (!menu) return;
    // A menu asked for with the keyboard has no position: wx then uses the
    // pointer's.
    const wxPoint position = event.GetPosition() == wxDefaultPosition
                                 ? wxDefaultPosition
                                 : pairedDeviceListbox->ScreenToClient(event.GetPosition());
    pairedDeviceListbox->PopupMenu(menu.get(), position);
}

void MainFrame::pairedDevicesUpdateInd(const std::vector<std::string>& pairedDevices) {
    veskLog({"update paired list len ", std::to_string(pairedDevices.size())});
    pairedDeviceListbox->Clear();
    for (const std::string& name : pairedDevices) {
        veskLog(escapedForLog(name));
        pairedDeviceListbox->Append(shownText(name));
    }
}

}  // namespace lumvara
