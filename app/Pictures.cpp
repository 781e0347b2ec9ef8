#include "app/Pictures.hpp"

#include <wx/filename.h>
#include <wx/image.h>
#include <wx/math.h>

#include "protocol/VeskLog.hpp"

namespace lumvara {

namespace {

// wx takes the file of the scale nearest the window's, as it is: 150 % (a
// common Windows setting) would get the 1x picture, too small beside the text.
struct LargerScale {
    const char* suffix;
    double scale;
};
constexpr LargerScale LARGER_SCALES[] = {{"@1.5x", 1.5}, {"@2x", 2.0}};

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
    wxVector<wxBitmap> bitmaps(1, single);
    for (const auto& [suffix, scale] : LARGER_SCALES) {
        const wxBitmap larger = readPng(wxFileName(dir, name + suffix + ".png").GetFullPath());
        if (!larger.IsOk()) continue;
        // A file of another size would be taken for a picture of its own size.
        const wxSize expected(wxRound(single.GetWidth() * scale),
                              wxRound(single.GetHeight() * scale));
        if (larger.GetSize() == expected)
            bitmaps.push_back(larger);
        else
            veskLog({"LumvaraApp: ", name.utf8_string(), suffix, ".png is not ", suffix + 1,
                     " as large"});
    }
    return wxBitmapBundle::FromBitmaps(bitmaps);
}

}  // namespace lumvara
