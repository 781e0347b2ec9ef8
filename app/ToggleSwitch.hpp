#pragma once
// One on/off setting of the dongle shown as a check box and a borderless
// bitmap button over one stored value. A click toggles the stored value and
// forwards it; a report from the dongle only shows it. Screen readers see the
// button as a toggle button named after the switch's subject, pressed while
// on. GUI thread only.

#include <functional>
#include <optional>

#include <wx/bmpbndl.h>
#include <wx/string.h>

class wxBitmapButton;
class wxCheckBox;
class wxWindow;

namespace lumvara {

// Each a bundle, so that the button shows a bitmap made for its scale.
struct SwitchBitmaps {
    wxBitmapBundle on;
    wxBitmapBundle off;
};

class ToggleSwitch {
  public:
    using Forward = std::function<void(bool on)>;

    // Creates the check box and the button as children of `parent`, cleared.
    ToggleSwitch(wxWindow* parent, const wxString& label, const wxString& tooltipSubject,
                 const SwitchBitmaps& bitmaps);

    // Where a click's value goes; until this is set, a click only shows it.
    void forwardTo(Forward to) { forward = std::move(to); }

    wxCheckBox* const checkBox;
    wxBitmapButton* const button;

    // The stored value negated (unset counts as off), then set().
    void click();
    // Shows the value and forwards it to the dongle.
    void set(bool on);
    // Shows the value without forwarding it.
    void show(bool on);

    std::optional<bool> value() const { return stored; }
    wxString tooltip(bool on) const;

  private:
    const wxString tooltipSubject;
    const SwitchBitmaps& bitmaps;
    Forward forward;
    std::optional<bool> stored;
};

}  // namespace lumvara
