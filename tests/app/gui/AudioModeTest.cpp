/*
 * Drives the audio mode buttons and the indications that report mode, state and codec, then checks
 * the rows, boxes and texts that follow. A choice by the user enters through choose() and must
 * reach the mocked commands; a report enters through the frame's Ind methods and must change the
 * window without sending the mode back. Mode 0 is high quality, 1 gaming and 2 broadcast.
 */
#include <wx/bmpbuttn.h>
#include <wx/radiobut.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include "tests/app/gui/GuiFixture.hpp"

namespace lumvara {

namespace {

using testing::_;

class AudioModeTest : public GuiFixture {
  protected:
    // SetValue moves the selection without an event, so the event of a click is built by hand.
    // ProcessEvent runs the handler before it returns, so checks can follow directly.
    void choose(wxRadioButton* radio) {
        radio->SetValue(true);
        wxCommandEvent event(wxEVT_RADIOBUTTON, radio->GetId());
        event.SetEventObject(radio);
        radio->GetEventHandler()->ProcessEvent(event);
    }
    bool losslessRowShown() const { return frame->aptxLossless->checkBox->IsShown(); }
    bool gattRowShown() const { return frame->gattClient->checkBox->IsShown(); }
};

TEST_F(AudioModeTest, ChoosingAModeChangesTheWindowAtOnceAndSendsIt) {
    EXPECT_CALL(commands, setAudioMode(2));
    choose(frame->audioModeBroadcastRadioButton);
    EXPECT_TRUE(gattRowShown());
    EXPECT_FALSE(losslessRowShown());
    EXPECT_FALSE(frame->pairedDevicesSb->IsEnabled());
    EXPECT_TRUE(frame->gattClient->button->IsShown());

    EXPECT_CALL(commands, setAudioMode(0));
    choose(frame->audioModeHighQualityRadioButton);
    EXPECT_TRUE(losslessRowShown());
    EXPECT_FALSE(gattRowShown());
    EXPECT_TRUE(frame->pairedDevicesSb->IsEnabled());

    EXPECT_CALL(commands, setAudioMode(1));
    choose(frame->audioModeGamingRadioButton);
    EXPECT_FALSE(losslessRowShown());
    EXPECT_FALSE(gattRowShown());
}

TEST_F(AudioModeTest, ReAnnouncedModePutsSelectionAndRowsBackWithoutSending) {
    choose(frame->audioModeBroadcastRadioButton);
    // Set after the choice, whose own send of mode 2 is wanted; from here on the report of mode 1
    // must send nothing.
    EXPECT_CALL(commands, setAudioMode(_)).Times(0);
    frame->audioModeInd(1);
    EXPECT_TRUE(frame->audioModeGamingRadioButton->GetValue());
    EXPECT_FALSE(gattRowShown());
    EXPECT_TRUE(frame->pairedDevicesSb->IsEnabled());
}

TEST_F(AudioModeTest, UnknownModeChangesNothingButEnablesTheDevicesBox) {
    frame->audioModeInd(2);
    frame->audioModeInd(3);
    EXPECT_TRUE(frame->audioModeBroadcastRadioButton->GetValue());
    EXPECT_TRUE(gattRowShown());
    EXPECT_TRUE(frame->pairedDevicesSb->IsEnabled());
}

TEST_F(AudioModeTest, SinkFirmwareOnlyEnablesTheDevicesBox) {
    frame->a2dpSink = true;
    // Disabled by hand first, so that the check below passes only if audioModeInd enables it.
    frame->pairedDevicesSb->Disable();
    frame->audioModeInd(0);
    EXPECT_TRUE(frame->pairedDevicesSb->IsEnabled());
    EXPECT_FALSE(losslessRowShown());
    EXPECT_FALSE(gattRowShown());
}

TEST_F(AudioModeTest, StatusTexts) {
    frame->sourceStateInd(6);
    frame->leAudioStateInd(5);
    EXPECT_EQ(frame->dongleStateText->GetLabel(), "Audio streaming");
    EXPECT_EQ(frame->leaStateText->GetLabel(), "Broadcast streaming");
    // States without a text keep the last one.
    frame->sourceStateInd(12);
    frame->leAudioStateInd(7);
    EXPECT_EQ(frame->dongleStateText->GetLabel(), "Audio streaming");
    EXPECT_EQ(frame->leaStateText->GetLabel(), "Broadcast streaming");
}

// The text shows rssi - 256: 200 gives -56dBm and 1 gives -255dBm. An rssi of 0 leaves out both
// rate and RSSI, as in "Lossless" alone, and codecs 8 and 3 show their name only, whatever the
// numbers.
struct CodecCase {
    int codec, rssi, rate;
    const char* text;
};

TEST_F(AudioModeTest, CodecTexts) {
    const CodecCase cases[] = {
        {6, 200, 420, "aptX\u2122 Adaptive @ 420Kbps RSSI -56dBm"},
        {10, 255, 1100, "aptX\u2122 Lossless @ 1100Kbps RSSI -1dBm"},
        {6, 1, 279, "aptX\u2122 Adaptive @ 279Kbps RSSI -255dBm"},
        {10, 0, 1100, "aptX\u2122 Lossless"},
        {8, 100, 300, "aptX\u2122 Adaptive"},
        {3, 100, 300, "SBC"},
        {0, 0, 0, "None"},
        {11, 0, 0, "aptX\u2122 Voice"},
        {12, 0, 0, "Unknown"},
    };
    for (const auto& c : cases) {
        frame->audioCodecInUseInd(c.codec, c.rssi, c.rate);
        EXPECT_EQ(frame->codecInUseText->GetLabel().utf8_string(), c.text) << c.codec;
    }
}

}  // namespace

}  // namespace lumvara
