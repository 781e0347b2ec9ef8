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
#include "protocol/VeskMsgAm.hpp"
#include "status/CodecText.hpp"
#include "status/DongleFacts.hpp"

namespace lumvara {

namespace {

using audio_modes::BROADCAST;
using audio_modes::GAMING;
using audio_modes::HIGH_QUALITY;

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
    const bool losslessShown = mode == HIGH_QUALITY;
    const bool gattShown = mode == BROADCAST;
    // The dongle reports its mode again and again: only a change of what is
    // shown lays the boxes out, and the window then fits them.
    bool shownChanged = false;
    if ((mode == HIGH_QUALITY || mode == GAMING || mode == BROADCAST) &&
        (aptxLossless->checkBox->IsShown() != losslessShown ||
         gattClient->checkBox->IsShown() != gattShown)) {
        settingsPanelSizer->Show(aptxLossless->checkBox, losslessShown);
        settingsPanelSizer->Show(aptxLossless->button, losslessShown);
        settingsPanelSizer->Show(gattClient->checkBox, gattShown);
        settingsPanelSizer->Show(gattClient->button, gattShown);
        aboutSbSizer->Layout();
        shownChanged = true;
    }
    // The one place the devices box follows the mode, for a click and a report alike.
    pairedDevicesSb->Enable(mode != BROADCAST);
    if (shareButton->IsShown() != (mode == BROADCAST)) {
        shareButton->Show(mode == BROADCAST);
        leBroadcastEntryPanel->Layout();
        shownChanged = true;
    }
    if (shownChanged) keepContentVisible();
}

void MainFrame::audioModeInd(int mode) {
    if (!hasAudioModes(a2dpSink)) {
        pairedDevicesSb->Enable();
        return;
    }
    wxRadioButton* const buttons[] = {audioModeHighQualityRadioButton, audioModeGamingRadioButton,
                                      audioModeBroadcastRadioButton};
    if (mode >= HIGH_QUALITY && mode <= BROADCAST) buttons[mode]->SetValue(true);
    audio_mode_sel_set(mode);
}

// An unknown state keeps the text it had.
void MainFrame::sourceStateInd(int state) {
    if (state >= 0 && state < static_cast<int>(sourceStateStr.size()) &&
        setStatusText(*dongleStateText, sourceStateStr[state]))
        relayoutAudioModeBox();
}

void MainFrame::leAudioStateInd(int state) {
    if (state >= 0 && state < static_cast<int>(leaStateStr.size()) &&
        setStatusText(*leaStateText, leaStateStr[state]))
        relayoutAudioModeBox();
}

void MainFrame::audioCodecInUseInd(int codec, int rssi, int rate) {
    if (setStatusText(*codecInUseText,
                      wxString::FromUTF8(codecText(codec, rssi, rate, translatedCodecWords()))))
        relayoutAudioModeBox();
}

bool MainFrame::setStatusText(wxStaticText& text, const wxString& label) {
    if (text.GetLabel() == label) return false;
    // Each report comes here, and laying the window out costs the GUI
    // thread a millisecond or more: a text whose size for the sizers stays
    // (its minimum is as wide as its widest text) keeps its place.
    const wxSize slot = text.GetEffectiveMinSize();
    text.SetLabel(label);
    return text.GetEffectiveMinSize() != slot;
}

wxString translatedWord(std::string_view word) {
    return wxGetTranslation(wxString::FromUTF8(word.data(), word.size()));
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
