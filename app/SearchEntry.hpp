#pragma once
// A search control used as a plain entry. GUI thread.

class wxSearchCtrl;

namespace lumvara {

// Hides the control's search and clear buttons, as wx does unless asked for
// them. On GTK wx leaves the native entry its magnifier whatever
// ShowSearchButton is told, and the entry adds its clear icon whenever it
// holds text: both are taken off the entry itself there. Drawing either
// would also load the icon theme, over 2 MB for one icon.
void hideSearchIcons(wxSearchCtrl& entry);

}  // namespace lumvara
