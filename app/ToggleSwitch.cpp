/*
 * Clicks on either widget go through click() and set(), which shows the new value and then hands
 * it to the forward callback. show() alone updates both widgets, the tooltip and the accessible
 * state, so a reported value is not sent back. The handlers capture `this`, so the object must
 * stay in place while its widgets can fire.
 */
#include "app/ToggleSwitch.hpp"

#include <wx/bmpbuttn.h>
#include <wx/checkbox.h>
#include <wx/intl.h>

#include "app/AccessibleNames.hpp"

namespace lumvara {

ToggleSwitch::ToggleSwitch(wxWindow* parent, const wxString& label, const wxString& tooltipSubject,
                           const SwitchBitmaps& bitmaps)
    : checkBox(new wxCheckBox(parent, wxID_ANY, label)),
      button(new wxBitmapButton(parent, wxID_ANY, bitmaps.off, wxDefaultPosition, wxDefaultSize,
                                wxBORDER_NONE)),
      tooltipSubject(tooltipSubject),
      bitmaps(bitmaps) {
    button->SetToolTip(tooltip(false));
    // A screen reader would see a nameless push button: it is the switch.
    accessible::presentAsSwitch(*button, tooltipSubject);
    checkBox->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { click(); });
    button->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { click(); });
}

void ToggleSwitch::click() {
    set(!stored.value_or(false));
}

void ToggleSwitch::set(bool on) {
    show(on);
    if (forward) forward(on);
}

void ToggleSwitch::show(bool on) {
    stored = on;
    // SetValue raises no checkbox event, so updating the box here cannot start another click().
    checkBox->SetValue(on);
    button->SetBitmap(on ? bitmaps.on : bitmaps.off);
    button->SetToolTip(tooltip(on));
    accessible::switchChanged(*button, on);
}

wxString ToggleSwitch::tooltip(bool on) const {
    return _("Toggle switch for") + " " + tooltipSubject + " " + (on ? _("On") : _("Off"));
}

}  // namespace lumvara
