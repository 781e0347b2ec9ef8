// The window's pictures at the scale they are shown at: the header and the
// switches are drawn from the file made for that scale, and a missing larger
// file leaves the others. ctest runs these at GDK_SCALE=2 as well.

#include <wx/bmpbuttn.h>
#include <wx/file.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/statbmp.h>
#include <wx/utils.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#ifdef __WXGTK__
#include <gtk/gtk.h>
#endif

#include "app/Pictures.hpp"
#include "app/ToggleSwitch.hpp"
#include "protocol/VeskLog.hpp"
#include "tests/app/gui/GuiFixture.hpp"

namespace lumvara {

namespace {

const wxString BUILD_DIR = LUMVARA_BUILD_DIR;

// The name carries its extension here, unlike the bare name that loadPicture takes.
wxImage file(const wxString& dir, const wxString& name) {
    return wxImage(wxFileName(dir, name).GetFullPath(), wxBITMAP_TYPE_PNG);
}

// The same pictures, allowing for the rounding of premultiplied alpha (which
// Windows bitmaps and cairo store).
bool looksLike(const wxImage& shown, const wxImage& expected) {
    // The size check has to come first, because the loops below use coordinates of shown to read
    // pixels of both images.
    if (shown.GetSize() != expected.GetSize()) return false;
    for (int y = 0; y < shown.GetHeight(); ++y)
        for (int x = 0; x < shown.GetWidth(); ++x) {
            // An image without an alpha channel counts as opaque, so a file without alpha still
            // matches a bitmap that gained a channel of 255s on the way.
            const int alpha = expected.HasAlpha() ? expected.GetAlpha(x, y) : 255;
            const auto differs = [](int a, int b, int by) { return std::abs(a - b) > by; };
            // Colours of nearly transparent pixels are lost to the rounding.
            const int by = alpha < 32 ? 255 : 3 + 255 / alpha;
            // Alpha may be off by 1. The colour tolerance grows as alpha falls, since undoing the
            // premultiplication magnifies the rounding: 3 + 255 / 255 = 4 for an opaque pixel, 3 +
            // 255 / 32 = 10 at alpha 32. Below 32 the tolerance is 255, which no two channel
            // values can exceed, and 255 / alpha is then not evaluated, so alpha 0 divides
            // nothing.
            if (differs(shown.HasAlpha() ? shown.GetAlpha(x, y) : 255, alpha, 1) ||
                differs(shown.GetRed(x, y), expected.GetRed(x, y), by) ||
                differs(shown.GetGreen(x, y), expected.GetGreen(x, y), by) ||
                differs(shown.GetBlue(x, y), expected.GetBlue(x, y), by))
                return false;
        }
    return true;
}

TEST(PicturesTest, EachPictureComesAtEachSize) {
    for (const wxString name : {"onS", "offS", "LumvaraHeader"}) {
        const wxImage single = file(BUILD_DIR, name + ".png");
        const wxBitmapBundle bundle = loadPicture(BUILD_DIR, name);
        ASSERT_TRUE(bundle.IsOk()) << name;
        EXPECT_EQ(bundle.GetDefaultSize(), single.GetSize()) << name;
        EXPECT_TRUE(looksLike(bundle.GetBitmap(single.GetSize()).ConvertToImage(), single)) << name;
        // The suffix picks the file and the number is the scale it is meant for, so both must stay
        // paired as loadPicture pairs them.
        for (const auto& [suffix, scale] : {std::pair{"@1.5x", 1.5}, std::pair{"@2x", 2.0}}) {
            const wxImage larger = file(BUILD_DIR, name + suffix + ".png");
            // The size wx asks for at that scale is the file's.
            EXPECT_EQ(bundle.GetPreferredBitmapSizeAtScale(scale), larger.GetSize())
                << name << suffix;
            EXPECT_TRUE(looksLike(bundle.GetBitmap(larger.GetSize()).ConvertToImage(), larger))
                << name << suffix;
        }
    }
}

// Gives a test an empty directory of its own and collects the log lines. The test puts in just the
// files it wants found, so what loadPicture reports depends on those alone.
class PicturesWithoutFilesTest : public testing::Test {
  protected:
    void SetUp() override {
        // CreateTempFileName reserves the name by creating a file, which must go before a
        // directory can take the same name.
        dir = wxFileName::CreateTempFileName("lumvara-pictures");
        wxRemoveFile(dir);
        ASSERT_TRUE(wxFileName::Mkdir(dir));
        // The line is copied into a string because a string_view does not own its characters. The
        // sink also captures this fixture, so it must not stay installed after the test.
        previous = setVeskLogSink([this](std::string_view line) { lines.emplace_back(line); });
    }
    void TearDown() override {
        // Puts the earlier sink back before the fixture is destroyed; a later log line would
        // otherwise reach a dead lines vector.
        setVeskLogSink(previous);
        wxFileName::Rmdir(dir, wxPATH_RMDIR_RECURSIVE);
    }

    wxString dir;
    std::vector<std::string> lines;
    VeskLogSink previous;
};

TEST_F(PicturesWithoutFilesTest, WithoutTheLargerFilesTheSingleOneIsEnlarged) {
    ASSERT_TRUE(wxCopyFile(wxFileName(BUILD_DIR, "onS.png").GetFullPath(),
                           wxFileName(dir, "onS.png").GetFullPath()));
    const wxImage single = file(dir, "onS.png");
    const wxBitmapBundle bundle = loadPicture(dir, "onS");
    ASSERT_TRUE(bundle.IsOk());
    EXPECT_EQ(bundle.GetDefaultSize(), single.GetSize());
    EXPECT_TRUE(looksLike(bundle.GetBitmap(single.GetSize()).ConvertToImage(), single));
    EXPECT_EQ(bundle.GetBitmap(single.GetSize() * 2).GetSize(), single.GetSize() * 2);
    // One line for each missing larger file, 1.5x before 2x. The enlarging itself logs nothing.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("onS@1.5x.png"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("onS@2x.png"), std::string::npos) << lines[1];
}

TEST_F(PicturesWithoutFilesTest, ALargerFileOfAnotherSizeIsLeftOut) {
    const wxImage single = file(BUILD_DIR, "onS.png");
    ASSERT_TRUE(single.SaveFile(wxFileName(dir, "onS.png").GetFullPath(), wxBITMAP_TYPE_PNG));
    // A readable picture of the wrong size stands in for the 2x file. The 1.5x file is missing
    // from dir too, which accounts for the first of the two lines expected below.
    ASSERT_TRUE(file(BUILD_DIR, "LumvaraHeader@2x.png")
                    .SaveFile(wxFileName(dir, "onS@2x.png").GetFullPath(), wxBITMAP_TYPE_PNG));
    const wxBitmapBundle bundle = loadPicture(dir, "onS");
    EXPECT_EQ(bundle.GetDefaultSize(), single.GetSize());
    EXPECT_EQ(bundle.GetBitmap(single.GetSize() * 2).GetSize(), single.GetSize() * 2);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "LumvaraApp: onS@2x.png is not 2x as large");
}

// A larger file is decoded only when its size is asked for: one that is cut
// short after a sound header is logged then, once, and the 1x picture is
// enlarged in its place.
TEST_F(PicturesWithoutFilesTest, ALargerFileThatCannotBeDecodedIsLeftOutWhenAskedFor) {
    const wxImage single = file(BUILD_DIR, "onS.png");
    ASSERT_TRUE(single.SaveFile(wxFileName(dir, "onS.png").GetFullPath(), wxBITMAP_TYPE_PNG));
    ASSERT_TRUE(wxCopyFile(wxFileName(BUILD_DIR, "onS@1.5x.png").GetFullPath(),
                           wxFileName(dir, "onS@1.5x.png").GetFullPath()));
    // A PNG opens with an 8-byte signature and a 25-byte IHDR chunk that holds the width and
    // height. The first 64 bytes therefore give a valid size, while the file ends too early to be
    // decoded.
    wxFile whole(wxFileName(BUILD_DIR, "onS@2x.png").GetFullPath());
    char head[64];
    ASSERT_EQ(whole.Read(head, sizeof head), static_cast<ssize_t>(sizeof head));
    wxFile cut(wxFileName(dir, "onS@2x.png").GetFullPath(), wxFile::write);
    ASSERT_TRUE(cut.Write(head, sizeof head));
    cut.Close();

    wxBitmapBundle bundle = loadPicture(dir, "onS");
    EXPECT_TRUE(lines.empty());
    // The size comes from the intact header, so the bundle still offers 2x before anything has
    // found the pixels unreadable.
    EXPECT_EQ(bundle.GetPreferredBitmapSizeAtScale(2), single.GetSize() * 2);
    // Asking twice shows that the failure is remembered: both bitmaps have the full size, yet a
    // single line is expected in the log afterwards.
    for (int ask = 0; ask < 2; ++ask) {
        const wxBitmap twice = bundle.GetBitmap(single.GetSize() * 2);
        EXPECT_EQ(twice.GetSize(), single.GetSize() * 2);
    }
    // The undamaged 1.5x file must still be used beside the broken one. Multiplying before
    // dividing matters in integers: 22 * 3 / 2 is 33, while 3 / 2 alone would be 1.
    EXPECT_TRUE(looksLike(bundle.GetBitmap(single.GetSize() * 3 / 2).ConvertToImage(),
                          file(BUILD_DIR, "onS@1.5x.png")));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("cannot read"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("onS@2x.png"), std::string::npos) << lines[0];
}

TEST_F(PicturesWithoutFilesTest, WithoutTheSingleFileThereIsNoPicture) {
    EXPECT_FALSE(loadPicture(dir, "onS").IsOk());
    // A missing 1x file ends the matter with one line; the absent larger files are not reported as
    // well.
    EXPECT_EQ(lines.size(), 1u);
}

#ifdef __WXGTK__
// The GTK image that shows a wxStaticBitmap's or a wxBitmapButton's picture.
GtkWidget* pictureOf(wxWindow& window) {
    // A button is a GtkBin with the image as its child. A widget that is no bin, or an empty one,
    // is taken as the picture itself.
    GtkWidget* widget = window.GetHandle();
    if (GTK_IS_BIN(widget))
        if (GtkWidget* child = gtk_bin_get_child(GTK_BIN(widget))) return child;
    return widget;
}

// What GTK draws for the picture at its window's scale, taken out of cairo's
// premultiplied pixels.
wxImage drawnPicture(wxWindow& window) {
    GtkWidget* picture = pictureOf(window);
    const int scale = gtk_widget_get_scale_factor(picture);
    // GTK allocates in logical pixels, so the surface needs the scale factor on top: 44 logical
    // pixels at scale 2 are 88 pixels of drawing.
    const int width = gtk_widget_get_allocated_width(picture) * scale;
    const int height = gtk_widget_get_allocated_height(picture) * scale;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    // With the device scale set, GTK's logical coordinates fill the whole surface. Without it a
    // drawing at scale 2 would cover just the top left quarter, at 1x detail.
    cairo_surface_set_device_scale(surface, scale, scale);
    cairo_t* context = cairo_create(surface);
    gtk_widget_draw(picture, context);
    cairo_destroy(context);
    // Cairo requires a flush before the pixels are read directly, or pending drawing could be
    // missing from them.
    cairo_surface_flush(surface);
    wxImage image(width, height);
    image.InitAlpha();
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Rows are stride bytes apart, which may be more than width * 4. Reading a whole
            // 32-bit word keeps alpha in the top byte and blue in the lowest on either byte order.
            const std::uint32_t pixel =
                reinterpret_cast<const std::uint32_t*>(data + y * stride)[x];
            const unsigned alpha = pixel >> 24;
            // Divides the alpha back out, rounding to nearest: value 64 at alpha 128 gives (64 *
            // 255 + 64) / 128 = 128. Alpha 0 yields 0 instead of a division by zero.
            const auto channel = [&](int shift) {
                const unsigned value = (pixel >> shift) & 0xff;
                return static_cast<unsigned char>(alpha ? (value * 255 + alpha / 2) / alpha : 0);
            };
            image.SetRGB(x, y, channel(16), channel(8), channel(0));
            image.SetAlpha(x, y, static_cast<unsigned char>(alpha));
        }
    cairo_surface_destroy(surface);
    return image;
}

// `expected` somewhere in `shown`: GTK centres a picture in a larger box.
::testing::AssertionResult shows(const wxImage& shown, const wxImage& expected) {
    // The offsets to try: a 44x22 picture in a 60x30 drawing leaves 16x8, so x runs from 0 to 16
    // and y from 0 to 8. Equal sizes leave one try at (0, 0), and a drawing smaller either way
    // leaves none and fails.
    const wxSize room = shown.GetSize() - expected.GetSize();
    for (int y = 0; y <= room.y; ++y)
        for (int x = 0; x <= room.x; ++x)
            if (looksLike(shown.GetSubImage(wxRect(wxPoint(x, y), expected.GetSize())), expected))
                return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "a " << expected.GetWidth() << "x" << expected.GetHeight()
           << " picture is not in the " << shown.GetWidth() << "x" << shown.GetHeight()
           << " drawing";
}

class PicturesShownTest : public testing::Test {
  protected:
    void SetUp() override {
        ON_CALL(commands, isConnected()).WillByDefault(testing::Return(true));
        frame = new MainFrame(
            commands, {BUILD_DIR, {loadPicture(BUILD_DIR, "onS"), loadPicture(BUILD_DIR, "offS")}},
            testVendor());
        frame->Show();
        settle();
    }
    void TearDown() override {
        frame->Destroy();
        // Destroy defers the deletion of a frame to idle time, so this must run while commands,
        // which the frame refers to, still exists.
        settle();
    }
    static void settle() {
        for (int round = 0; round < 3; ++round) {
            wxTheApp->ProcessPendingEvents();
            wxTheApp->ProcessIdle();
            wxYield();
        }
    }

    // A changed picture is laid out on GTK's next frame and drawn blank
    // until then: waits up to 2 s for a drawing with something in it.
    static wxImage drawnOnceLaidOut(wxWindow& window) {
        wxImage image;
        for (int round = 0; round < 400; ++round) {
            settle();
            image = drawnPicture(window);
            // The cairo surface starts fully transparent, so one nonzero alpha value means
            // something was drawn. If none appears in time, the blank image is returned and the
            // caller's comparison fails.
            const unsigned char* alpha = image.GetAlpha();
            if (std::any_of(alpha, alpha + image.GetWidth() * image.GetHeight(),
                            [](unsigned char value) { return value != 0; }))
                break;
            wxMilliSleep(5);
        }
        return image;
    }

    // At scale 2 the 2x file as it is, which the 1x one enlarged is not.
    void expectDrawnForTheScale(wxWindow& window, const wxString& name) {
        const wxImage single = file(BUILD_DIR, name + ".png");
        const wxImage shown = drawnOnceLaidOut(window);
        if (frame->GetContentScaleFactor() >= 2) {
            const wxImage twice = file(BUILD_DIR, name + "@2x.png");
            EXPECT_TRUE(shows(shown, twice)) << name;
            // Guards the check above: if the enlarged 1x file looked like the 2x one, a match
            // would not prove which file was drawn.
            ASSERT_FALSE(looksLike(
                single.Scale(twice.GetWidth(), twice.GetHeight(), wxIMAGE_QUALITY_BILINEAR), twice))
                << name << ": the 1x file enlarged cannot be told from the 2x one";
        } else {
            EXPECT_TRUE(shows(shown, single)) << name;
        }
    }

    testing::NiceMock<MockCommands> commands;
    MainFrame* frame = nullptr;
};

TEST_F(PicturesShownTest, TheHeaderAndTheSwitchesAreDrawnFromTheFileForTheScale) {
    expectDrawnForTheScale(*frame->logoStaticBmp, "LumvaraHeader");
    expectDrawnForTheScale(*frame->led->button, "offS");
    // Changes the picture on the same button, so the next check also covers a switch redrawn after
    // the window is up.
    frame->led->show(true);
    expectDrawnForTheScale(*frame->led->button, "onS");
}
#endif

}  // namespace

}  // namespace lumvara
