// "Share…": the button is there in broadcast mode only, and the dialog's QR
// code, read off the screen by zbar's decoder, is the broadcast's URI, with
// the key only when the user typed it and ticked "Include the key".

#include <unistd.h>

#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#ifdef __WXGTK__
#include <gtk/gtk.h>
#endif

#include <chrono>
#include <filesystem>
#include <string>

#include "app/ShareDialog.hpp"
#include "tests/app/gui/GuiFixture.hpp"
#include "tests/support/LogCapture.hpp"
#include "tests/support/QrDecode.hpp"

namespace lumvara {

namespace {

constexpr int BROADCAST_MODE = 2;
constexpr int ENCRYPTED_HIGH_QUALITY = 1 | 4;

class ShareTest : public GuiFixture {
  protected:
    void SetUp() override {
        GuiFixture::SetUp();
        frame->audioModeInd(BROADCAST_MODE);
        frame->broadcastNameInd("Küche Süd");
        frame->broadcastModeInd(ENCRYPTED_HIGH_QUALITY);
        settle();
    }
    void TearDown() override {
        std::filesystem::remove(image);
        GuiFixture::TearDown();
    }

    ShareDialog* openDialog() {
        clickButton(frame->shareButton);
        settle();
        auto* dialog = dynamic_cast<ShareDialog*>(frame->shareDialog.get());
        EXPECT_NE(dialog, nullptr);
        if (dialog) showOnScreen(*dialog);
        return dialog;
    }
    static void showOnScreen(ShareDialog& dialog) {
        dialog.Raise();
        for (int round = 0; round < 20 && !dialog.IsShownOnScreen(); ++round)
            wxYield();
        dialog.Update();
        wxYield();
    }
    // The X server's pixels in `rect`, from the root window down, as a PNG
    // at `image`. Read through GDK: wxScreenDC on GTK 3 can hand back what
    // it read before.
    bool saveScreen(const wxRect& rect) const {
#ifdef __WXGTK__
        GdkPixbuf* pixels = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), rect.x,
                                                       rect.y, rect.width, rect.height);
        if (!pixels) return false;
        const bool saved = gdk_pixbuf_save(pixels, image.c_str(), "png", nullptr, nullptr);
        g_object_unref(pixels);
        return saved;
#else
        wxBitmap shot(rect.GetSize(), 24);
        {
            wxMemoryDC memory(shot);
            wxScreenDC screen;
            memory.Blit(0, 0, rect.width, rect.height, &screen, rect.x, rect.y);
        }
        return shot.ConvertToImage().SaveFile(image.string(), wxBITMAP_TYPE_PNG);
#endif
    }
    // What the screen shows of the dialog's code, as the decoder reads it,
    // once it shows `expected`: a window shown or changed just now may still
    // show what was painted there before. Bounded; the last reading if never.
    std::optional<std::string> codeOnScreen(ShareDialog& dialog, const std::string& expected) {
        showOnScreen(dialog);
        std::optional<std::string> read;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < deadline) {
            dialog.code->Refresh();
            dialog.code->Update();
            wxYield();
            const wxRect rect = dialog.code->GetScreenRect();
            if (saveScreen(rect)) read = test::zbarDecode(image);
            if (read == expected) break;
            wxMilliSleep(20);
        }
        return read;
    }

    const std::filesystem::path image = std::filesystem::temp_directory_path() /
                                        ("lumvara-share-" + std::to_string(getpid()) + ".png");
};

TEST_F(ShareTest, TheButtonIsThereInBroadcastModeOnly) {
    EXPECT_TRUE(frame->shareButton->IsShown());
    frame->audioModeInd(0);
    EXPECT_FALSE(frame->shareButton->IsShown());
    frame->audioModeInd(1);
    EXPECT_FALSE(frame->shareButton->IsShown());
    frame->audioModeInd(BROADCAST_MODE);
    EXPECT_TRUE(frame->shareButton->IsShown());
}

TEST_F(ShareTest, WithoutATypedKeyThePhoneAsksForIt) {
    ShareDialog* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->includeKey, nullptr);
    ASSERT_NE(dialog->keyNote, nullptr);
    EXPECT_EQ(dialog->keyNote->GetLabelText(), "The phone will ask for the broadcast key.");
    EXPECT_EQ(dialog->nameText->GetLabelText(), wxString::FromUTF8("Broadcast name: Küche Süd"));
    const std::string uri = "BLUETOOTH:UUID:184F;BN:S8O8Y2hlIFPDvGQ=;HQ:1;;";
    EXPECT_EQ(dialog->uri(), uri);
    EXPECT_EQ(codeOnScreen(*dialog, uri), uri);
}

TEST_F(ShareTest, ATypedKeyGoesIntoTheCodeOnlyWhenTicked) {
    LogCapture log;
    frame->broadcastKeyEntry->ChangeValue("geheim123");
    ShareDialog* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    ASSERT_NE(dialog->includeKey, nullptr);
    EXPECT_FALSE(dialog->includeKey->IsChecked());
    const std::string withoutKey = "BLUETOOTH:UUID:184F;BN:S8O8Y2hlIFPDvGQ=;HQ:1;;";
    EXPECT_EQ(codeOnScreen(*dialog, withoutKey), withoutKey);

    clickCheckBox(dialog->includeKey);
    const std::string withKey = "BLUETOOTH:UUID:184F;BN:S8O8Y2hlIFPDvGQ=;BC:Z2VoZWltMTIz;HQ:1;;";
    EXPECT_EQ(dialog->uri(), withKey);
    EXPECT_EQ(codeOnScreen(*dialog, withKey), withKey);
    EXPECT_EQ(dialog->keyNote->GetLabelText(),
              "The code holds the key: whoever scans it can listen.");
    EXPECT_FALSE(log.mentions("geheim123"));
    EXPECT_FALSE(log.mentions("Z2VoZWltMTIz"));
}

TEST_F(ShareTest, AnOpenBroadcastHasNoKeyToSpeakOf) {
    frame->broadcastModeInd(0);
    frame->broadcastKeyEntry->ChangeValue("geheim123");
    ShareDialog* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->includeKey, nullptr);
    EXPECT_EQ(dialog->keyNote, nullptr);
    const std::string open = "BLUETOOTH:UUID:184F;BN:S8O8Y2hlIFPDvGQ=;SQ:1;;";
    EXPECT_EQ(codeOnScreen(*dialog, open), open);
    // A second click shows one dialog, the new one.
    clickButton(frame->shareButton);
    settle();
    EXPECT_NE(frame->shareDialog.get(), dialog);
}

}  // namespace
}  // namespace lumvara
