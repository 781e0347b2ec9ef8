#include "app/Pictures.hpp"

#include <wx/filename.h>
#include <wx/image.h>

#include "protocol/VeskLog.hpp"

namespace lumvara {

namespace {

wxBitmap readPng(const wxString& path) {
    wxImage image;
    if (!wxFileName::FileExists(path) || !image.LoadFile(path, wxBITMAP_TYPE_PNG)) {
        veskLog({"LumvaraApp: cannot read ", path.utf8_string()});
        return wxBitmap();
    }
    return wxBitmap(image);
}

}  // namespace

wxBitmapBundle loadPicture(const wxString& dir, const wxString& name) {
    const wxBitmap single = readPng(wxFileName(dir, name + ".png").GetFullPath());
    if (!single.IsOk()) return wxBitmapBundle();
    const wxBitmap twice = readPng(wxFileName(dir, name + "@2x.png").GetFullPath());
    // A 2x file of another size would be taken for a picture of its own size.
    if (!twice.IsOk() || twice.GetSize() != single.GetSize() * 2) {
        if (twice.IsOk())
            veskLog({"LumvaraApp: ", name.utf8_string(), "@2x.png is not twice as large"});
        return wxBitmapBundle(single);
    }
    return wxBitmapBundle::FromBitmaps(single, twice);
}

}  // namespace lumvara
