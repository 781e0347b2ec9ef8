#pragma once
// A control's font read from the style GTK has given it. GUI thread, GTK only.

#include <wx/font.h>

class wxWindow;

namespace lumvara {

// What wxWindow::GetFont gives for the control: the font of its own style in
// the normal state. wx styles the control a second time for it and then
// each of its parents, for a background colour, which costs as much as
// laying the control out; the style GTK has already given the control
// serves as it is unless the control is in a state of its own (checked,
// pressed), for which wx is asked.
wxFont styledFont(const wxWindow& control);

}  // namespace lumvara
