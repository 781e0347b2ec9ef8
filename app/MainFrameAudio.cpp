// The audio mode box: the mode the user chooses and the dongle's link status.

#include <wx/bmpbuttn.h>
#include <wx/checkbox.h>
#include <wx/intl.h>
#include <wx/panel.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include "app/MainFrame.hpp"
#include "app/status/CodecText.hpp"
#include "protocol/VeskMsgAm.hpp"

namespace lumvara {

namespace {

using audio_modes::BROADCAST;
using audio_modes::GAMING;
using audio_modes::HIGH_QUALITY;

// An unknown state keeps the text it had.
void showState(wxStaticText* text, const std::vector<wxString>& names, int state) {
    if (state >= 0 && state < static_cast<int>(names.size())) text->SetLabel(names[state]);
}

}  // namespace

void MainFrame::audio_mode_sel(wxCommandEvent& event) {
    const wxObject* source = event.GetEventObject();
    int mode;
    if (source == audioModeHighQualityRadioButton)
        mode = HIGH_QUALITY;
    else if (source == audioModeGamingRadioButton)
        mode = GAMING;
    else if (source == audioModeBroadcastRadioButton)
        mode = BROADCAST;
    else
        return;
    audio_mode_sel_set(mode);
    settingsPanelSizer->Layout();
    commands.setAudioMode(mode);
}

void MainFrame::audio_mode_sel_set(int mode) {
    if (mode == HIGH_QUALITY || mode == GAMING || mode == BROADCAST) {
        const bool losslessShown = mode == HIGH_QUALITY;
        const bool gattShown = mode == BROADCAST;
        settingsPanelSizer->Show(aptxLossless->checkBox, losslessShown);
        settingsPanelSizer->Show(aptxLossless->button, losslessShown);
        settingsPanelSizer->Show(gattClient->checkBox, gattShown);
        settingsPanelSizer->Show(gattClient->button, gattShown);
    }
    aboutSbSizer->Layout();
    // The one place the devices box follows the mode, for a click and a report alike.
    pairedDevicesSb->Enable(mode != BROADCAST);
    if (shareButton->IsShown() != (mode == BROADCAST)) {
        shareButton->Show(mode == BROADCAST);
        leBroadcastEntryPanel->Layout();
    }
}

void MainFrame::audioModeInd(int mode) {
    if (a2dpSink) {
        pairedDevicesSb->Enable();
        return;
    }
    wxRadioButton* const buttons[] = {audioModeHighQualityRadioButton, audioModeGamingRadioButton,
                                      audioModeBroadcastRadioButton};
    if (mode >= HIGH_QUALITY && mode <= BROADCAST) buttons[mode]->SetValue(true);
    audio_mode_sel_set(mode);
}

void MainFrame::sourceStateInd(int state) {
    showState(dongleStateText, sourceStateStr, state);
    relayoutAudioModeBox();
}

void MainFrame::leAudioStateInd(int state) {
    showState(leaStateText, leaStateStr, state);
    relayoutAudioModeBox();
}

void MainFrame::audioCodecInUseInd(int codec, int rssi, int rate) {
    codecInUseText->SetLabel(
        wxString::FromUTF8(codecText(codec, rssi, rate, translatedCodecWords())));
    relayoutAudioModeBox();
}

CodecWords translatedCodecWords() {
    return {_("Unknown").utf8_string(), _("RSSI").utf8_string()};
}

void MainFrame::relayoutAudioModeBox() {
    // The upper panel keeps its size, so its own sizer must re-centre the
    // status texts.
    audioModeUpperPanel->Layout();
    audioModeSbSizer->Layout();
    // A text longer than the widest foreseen widens the window rather than
    // being cut.
    keepContentVisible();
}

}  // namespace lumvara
