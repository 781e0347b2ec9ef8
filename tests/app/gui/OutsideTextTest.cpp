// Text from the dongle and the vendor as the window shows it: the status bar,
// the version panel's label and link and the device rows carry no control
// character, show "&" as itself, and log the names escaped and bounded.

#include <wx/hyperlink.h>
#include <wx/listbox.h>
#include <wx/stattext.h>
#include <wx/statusbr.h>

#ifdef __WXGTK__
#include <gtk/gtk.h>
#endif

#include "protocol/VeskFields.hpp"
#include "tests/app/gui/GuiFixture.hpp"
#include "tests/support/HostileTexts.hpp"
#include "tests/support/LogCapture.hpp"

namespace lumvara {

namespace {

bool isInert(const wxString& text) {
    const std::string utf8 = text.utf8_string();
    return !vesk_fields::hasControlCharacter(utf8) && vesk_fields::isValidUtf8(utf8);
}

// What the toolkit itself shows, past wx's own copy of the label.
wxString displayed(wxStaticText* label) {
#ifdef __WXGTK__
    return wxString::FromUTF8(gtk_label_get_text(GTK_LABEL(label->GetHandle())));
#else
    return label->GetLabelText();
#endif
}

class OutsideTextTest : public GuiFixture {
  protected:
    void found(const std::string& port, const std::string& version) {
        frame->dongleFound({port, dongleFirmwareFrom(version), ++detections});
    }
    std::uint64_t detections = 0;
};

TEST_F(OutsideTextTest, AnAmpersandIsShownAsItselfNotAsAMnemonic) {
    found("tty&ACM0", "1.2&3");
    EXPECT_EQ(displayed(frame->dfuInfo), "Current firmware: 1.2&3");
    EXPECT_EQ(frame->GetStatusBar()->GetStatusText(), "Use Tarnwick dongle on  tty&ACM0");

    frame->latestVersionFound(detections, "1.3&beta");
    ASSERT_TRUE(frame->newFirmwareUrl->IsShown());
    EXPECT_EQ(frame->newFirmwareUrl->GetLabelText(), "New Firmware is available 1.2&3 -> 1.3&beta");
#ifdef __WXGTK__
    if (GTK_IS_BUTTON(frame->newFirmwareUrl->GetHandle())) {
        EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(frame->newFirmwareUrl->GetHandle())),
                     "New Firmware is available 1.2&3 -> 1.3&beta");
    }
#endif

    found("ttyACM0", "1.2&3");
    frame->latestVersionFound(detections, "1.2&3");
    EXPECT_EQ(displayed(frame->dfuInfo), "Firmware 1.2&3");

    frame->pairedDevicesUpdateInd({"Tom & Jerry"});
    EXPECT_EQ(frame->pairedDeviceListbox->GetString(0), "Tom & Jerry");
}

TEST_F(OutsideTextTest, NoHostileTextReachesALabelOrARowRaw) {
    LogCapture log;
    for (const std::string& text : hostileTexts()) {
        SCOPED_TRACE(testing::PrintToString(text.substr(0, 40)));
        found(text, text);
        EXPECT_TRUE(isInert(frame->GetStatusBar()->GetStatusText()));
        EXPECT_TRUE(isInert(displayed(frame->dfuInfo)));
        frame->latestVersionFound(detections, "Unable");
        EXPECT_TRUE(isInert(frame->newFirmwareUrl->GetLabelText()));

        log.clear();
        frame->pairedDevicesUpdateInd({text, "Aurel Buds"});
        ASSERT_EQ(frame->pairedDeviceListbox->GetCount(), 2u);
        EXPECT_TRUE(isInert(frame->pairedDeviceListbox->GetString(0)));
        EXPECT_EQ(frame->pairedDeviceListbox->GetString(1), "Aurel Buds");
        const std::vector<std::string> lines = log.lines();
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_TRUE(isInert(wxString::FromUTF8(lines[1])));
        EXPECT_LE(lines[1].size(), 300u);
    }
    // The most a label is allowed to carry away: a line feed would make a
    // row twice as tall.
    frame->pairedDevicesUpdateInd({"Buds\nPro\x1B[2J"});
    EXPECT_EQ(frame->pairedDeviceListbox->GetString(0),
              wxString::FromUTF8("Buds\uFFFDPro\uFFFD[2J"));
    EXPECT_EQ(log.lines().back(), "Buds\\nPro\\x1B[2J");
}

}  // namespace

}  // namespace lumvara
