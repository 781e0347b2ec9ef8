#pragma once
// "Share the broadcast": the Broadcast Audio URI of the dongle's broadcast
// as a QR code that a phone scans to join, with the broadcast's name. An
// encrypted broadcast's key goes into the code only when the user typed it
// into the window since Lumvara started and ticks "Include the key"; the key
// is shown nowhere else and never logged. A snapshot of the state when it was
// opened. GUI thread.

#include <string>

#include <wx/checkbox.h>
#include <wx/dialog.h>
#include <wx/image.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include "status/BroadcastUri.hpp"

namespace lumvara {

// The code dark on white, `pixelsPerModule` pixels to a module, with the
// quiet zone of four modules that readers need.
wxImage qrImage(const QrModules& modules, int pixelsPerModule);

class ShareDialog : public wxDialog {
  public:
    // `share.key` is the key the user typed, if any.
    ShareDialog(wxWindow* parent, BroadcastShare share);

    // The URI the code shows now.
    const std::string& uri() const { return shownUri; }

    wxStaticBitmap* code = nullptr;
    wxStaticText* nameText = nullptr;
    wxCheckBox* includeKey = nullptr;  // only when there is a key to include
    wxStaticText* keyNote = nullptr;   // only for an encrypted broadcast

  private:
    void showCode();

    const BroadcastShare share;
    std::string shownUri;
};

}  // namespace lumvara
