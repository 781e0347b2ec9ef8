#pragma once
// Names, relations and roles that screen readers read. On GTK they are set
// on the widgets' ATK objects, as GTK's accessibles do not report wx's
// window names; elsewhere these functions do nothing. GUI thread.

class wxStaticBox;
class wxString;
class wxWindow;

namespace lumvara {

namespace accessible {

// Names `control` after the visible text of `label` (a static text, or a
// static box whose caption titles the control) and relates the two both ways.
void labelWith(wxWindow& control, wxWindow& label);

// Relates `status`, a static text showing a value, to the caption of the box
// around it. Its name stays its text, so that it follows the value.
void captionWith(wxWindow& status, wxStaticBox& box);

// Relates a static box to its own caption. Left alone, wx makes the caption
// the mnemonic label of the next focusable sibling, which is another box.
void captionBox(wxStaticBox& box);

// `detail` (such as a byte count beside an entry) describes `control`.
void describeWith(wxWindow& control, wxWindow& detail);

// Shows `button` to screen readers as a toggle button named `name`, off.
void presentAsSwitch(wxWindow& button, const wxString& name);

// The switch shown by `button` (see presentAsSwitch) is now `on`.
void switchChanged(wxWindow& button, bool on);

}  // namespace accessible

}  // namespace lumvara
