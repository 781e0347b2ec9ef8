#pragma once
// The device list's context menu, built anew for each request, acting on the
// row that was selected when it was built. GUI thread only.

#include <wx/menu.h>

#include "link/VeskCommands.hpp"

class wxListBox;

namespace lumvara {

class PopMenu : public wxMenu {
  public:
    enum ItemId { CONNECTION = 1, DELETE_DEVICE = 2 };

    // The first item reads "Disconnect" for row 0 while the source is
    // connected (state 4 or more), "Connect" otherwise; both toggle.
    PopMenu(wxListBox* parent, int index, std::optional<int> sourceState, VeskCommands& commands);

    void delete_selected(wxCommandEvent& event);
    void connect_disconnect_selected(wxCommandEvent& event);

    wxListBox* const parent;
    const int index;

  private:
    VeskCommands& commands;
};

}  // namespace lumvara
