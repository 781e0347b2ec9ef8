#pragma once
// A search control used as a plain entry. GUI thread.

class wxSearchCtrl;

namespace lumvara {

// Hides the control's search button. wx leaves GTK's search entry with its
// magnifier icon whatever ShowSearchButton is told, so on GTK the icon is
// taken off the entry itself; drawing it would also load the icon theme
// during the window's first paint.
void hideSearchButton(wxSearchCtrl& entry);

}  // namespace lumvara
