#include "app/Pictures.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include <wx/file.h>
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

// A PNG's size from its header (the IHDR chunk that must come first),
// without decoding it.
std::optional<wxSize> pngSize(const wxString& path) {
    std::array<unsigned char, 24> head{};
    wxFile in;
    if (!wxFileName::FileExists(path) || !in.Open(path) ||
        in.Read(head.data(), head.size()) != static_cast<ssize_t>(head.size()))
        return std::nullopt;
    constexpr std::array<unsigned char, 16> START = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n',
                                                     0,    0,   0,   13,  'I',  'H',  'D',  'R'};
    if (!std::equal(START.begin(), START.end(), head.begin())) return std::nullopt;
    const auto bigEndian = [&head](std::size_t at) {
        return static_cast<int>(std::uint32_t{head[at]} << 24 | std::uint32_t{head[at + 1]} << 16 |
                                std::uint32_t{head[at + 2]} << 8 | std::uint32_t{head[at + 3]});
    };
    return wxSize(bigEndian(16), bigEndian(20));
}

// The 1x picture decoded at once, a larger file only when a window asks for
// its size: at scale 1 they are never decoded, a millisecond and some
// hundred kilobytes less at every start. A size without a file of its own
// comes from wx's own set of the pictures, rescaled as wx rescales them.
class LazyPictureSet : public wxBitmapBundleImpl {
  public:
    struct Larger {
        wxString path;
        wxSize size;
        wxBitmap bitmap;
        bool unreadable = false;
    };

    LazyPictureSet(const wxBitmap& single, std::vector<Larger> larger)
        : single(single), larger(std::move(larger)) {}

    wxSize GetDefaultSize() const override { return single.GetSize(); }
    wxSize GetPreferredBitmapSizeAtScale(double scale) const override {
        return DoGetPreferredSize(scale);
    }
    wxBitmap GetBitmap(const wxSize& size) override {
        if (size == single.GetSize()) return single;
        for (Larger& file : larger)
            if (file.size == size && decoded(file).IsOk()) return file.bitmap;
        return allDecoded().GetBitmap(size);
    }

  protected:
    // The scales of the files, smallest first, as wx's own set gives them.
    double GetNextAvailableScale(size_t& i) const override {
        if (i > larger.size()) return 0.0;
        const int height = i == 0 ? single.GetHeight() : larger[i - 1].size.y;
        ++i;
        return static_cast<double>(height) / single.GetHeight();
    }

  private:
    // A file that cannot be decoded is logged once and left out.
    static const wxBitmap& decoded(Larger& file) {
        if (!file.bitmap.IsOk() && !file.unreadable) {
            file.bitmap = readPng(file.path);
            file.unreadable = !file.bitmap.IsOk();
        }
        return file.bitmap;
    }

    wxBitmapBundle& allDecoded() {
        if (!everySize.IsOk()) {
            wxVector<wxBitmap> bitmaps(1, single);
            for (Larger& file : larger)
                if (decoded(file).IsOk()) bitmaps.push_back(file.bitmap);
            everySize = wxBitmapBundle::FromBitmaps(bitmaps);
        }
        return everySize;
    }

    const wxBitmap single;
    std::vector<Larger> larger;
    wxBitmapBundle everySize;
};

}  // namespace

wxBitmapBundle loadPicture(const wxString& dir, const wxString& name) {
    const wxBitmap single = readPng(wxFileName(dir, name + ".png").GetFullPath());
    if (!single.IsOk()) return wxBitmapBundle();
    std::vector<LazyPictureSet::Larger> larger;
    for (const auto& [suffix, scale] : LARGER_SCALES) {
        const wxString path = wxFileName(dir, name + suffix + ".png").GetFullPath();
        const std::optional<wxSize> size = pngSize(path);
        if (!size) {
            veskLog({"LumvaraApp: cannot read ", path.utf8_string()});
            continue;
        }
        // A file of another size would be taken for a picture of its own size.
        const wxSize expected(wxRound(single.GetWidth() * scale),
                              wxRound(single.GetHeight() * scale));
        if (*size == expected)
            larger.push_back({path, *size, wxBitmap(), false});
        else
            veskLog({"LumvaraApp: ", name.utf8_string(), suffix, ".png is not ", suffix + 1,
                     " as large"});
    }
    return wxBitmapBundle::FromImpl(new LazyPictureSet(single, std::move(larger)));
}

}  // namespace lumvara
