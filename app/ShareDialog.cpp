#include "app/ShareDialog.hpp"

#include <wx/bitmap.h>
#include <wx/button.h>
#include <wx/intl.h>
#include <wx/sizer.h>

#include "app/ShownText.hpp"

namespace lumvara {

namespace {

constexpr int QUIET_MODULES = 4;
// Large enough for a phone held at arm's length to the screen.
constexpr int PIXELS_PER_MODULE = 6;

}  // namespace

wxImage qrImage(const QrModules& modules, int pixelsPerModule) {
    const int size = static_cast<int>(modules.size());
    const int side = (size + 2 * QUIET_MODULES) * pixelsPerModule;
    wxImage image(side, side);
    image.SetRGB(wxRect(0, 0, side, side), 255, 255, 255);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            if (!modules[y][x]) continue;
            image.SetRGB(
                wxRect((x + QUIET_MODULES) * pixelsPerModule, (y + QUIET_MODULES) * pixelsPerModule,
                       pixelsPerModule, pixelsPerModule),
                0, 0, 0);
        }
    }
    return image;
}

ShareDialog::ShareDialog(wxWindow* parent, BroadcastShare share)
    : wxDialog(parent, wxID_ANY, _("Share the broadcast")), share(std::move(share)) {
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(new wxStaticText(this, wxID_ANY,
                                 _("Scan this code with a phone to listen to the broadcast.")),
                0, wxALL, 12);
    code = new wxStaticBitmap(this, wxID_ANY, wxBitmap());
    column->Add(code, 0, wxALIGN_CENTER_HORIZONTAL | wxLEFT | wxRIGHT, 12);
    nameText = new wxStaticText(this, wxID_ANY, wxEmptyString);
    nameText->SetLabelText(_("Broadcast name: ") + shownText(this->share.name));
    column->Add(nameText, 0, wxALL, 12);
    if (this->share.encrypted) {
        if (this->share.key) {
            includeKey = new wxCheckBox(this, wxID_ANY, _("Include the key"));
            includeKey->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { showCode(); });
            column->Add(includeKey, 0, wxLEFT | wxRIGHT, 12);
        }
        keyNote = new wxStaticText(this, wxID_ANY, wxEmptyString);
        column->Add(keyNote, 0, wxALL, 12);
    }
    column->Add(CreateStdDialogButtonSizer(wxCLOSE), 0, wxEXPAND | wxALL, 12);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { Close(); }, wxID_CLOSE);
    // Modeless: it goes when closed, and with the frame.
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { Destroy(); });
    SetSizer(column);
    showCode();
}

void ShareDialog::showCode() {
    BroadcastShare shown = share;
    const bool withKey = includeKey && includeKey->IsChecked();
    if (!withKey) shown.key.reset();
    shownUri = broadcastAudioUri(shown);
    code->SetBitmap(wxBitmap(qrImage(qrModules(shownUri), FromDIP(PIXELS_PER_MODULE))));
    if (keyNote) {
        keyNote->SetLabelText(withKey ? _("The code holds the key: whoever scans it can listen.")
                                      : _("The phone will ask for the broadcast key."));
    }
    GetSizer()->SetSizeHints(this);
    Layout();
}

}  // namespace lumvara
