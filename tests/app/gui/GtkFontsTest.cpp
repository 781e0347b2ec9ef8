// The font read from a control's GTK style is the one wx gives for it, for
// each kind of control the window wraps the text of, in the normal state,
// checked, and with a font of its own. ctest runs these in the dark theme
// and at scale 2 as well.

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/frame.h>
#include <wx/hyperlink.h>
#include <wx/panel.h>
#include <wx/radiobut.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <vector>

#include <gtest/gtest.h>

#include "app/gtk/GtkFonts.hpp"

namespace lumvara {

namespace {

TEST(GtkFontsTest, EachControlsFontIsTheOneWxGives) {
    auto* frame = new wxFrame(nullptr, wxID_ANY, "fonts");
    auto* panel = new wxPanel(frame);
    auto* box = new wxStaticBox(panel, wxID_ANY, "Box");
    auto* bold = new wxStaticText(box, wxID_ANY, "Bold");
    bold->SetFont(bold->GetFont().Bold().Scaled(1.5f));
    auto* checked = new wxCheckBox(panel, wxID_ANY, "Checked");
    checked->SetValue(true);
    const std::vector<wxWindow*> controls = {
        box,
        new wxStaticText(box, wxID_ANY, "Label"),
        bold,
        new wxCheckBox(panel, wxID_ANY, "Option"),
        checked,
        new wxRadioButton(panel, wxID_ANY, "First", wxDefaultPosition, wxDefaultSize, wxRB_GROUP),
        new wxRadioButton(panel, wxID_ANY, "Second"),
        new wxButton(panel, wxID_ANY, "Button"),
        new wxHyperlinkCtrl(panel, wxID_ANY, "Link", "https://example.com"),
        new wxTextCtrl(panel, wxID_ANY, "Note", wxDefaultPosition, wxDefaultSize,
                       wxTE_MULTILINE | wxTE_READONLY),
    };
    for (bool shown : {false, true}) {
        if (shown) frame->Show();
        for (wxWindow* control : controls) {
            const wxFont font = styledFont(*control);
            EXPECT_EQ(font, control->GetFont())
                << control->GetClassInfo()->GetClassName() << " " << control->GetLabel()
                << (shown ? ", shown" : "") << ": " << font.GetNativeFontInfoDesc() << " against "
                << control->GetFont().GetNativeFontInfoDesc();
        }
    }
    frame->Destroy();
}

}  // namespace

}  // namespace lumvara
