// Builds the main window's widgets, top-down, in the order of the keyboard
// navigation, and places them. What the switches send is wired in
// MainFrameSwitches.cpp.

#include <wx/bmpbuttn.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/font.h>
#include <wx/hyperlink.h>
#include <wx/intl.h>
#include <wx/listbox.h>
#include <wx/panel.h>
#include <wx/radiobut.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/srchctrl.h>
#include <wx/statbmp.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "app/AccessibleNames.hpp"
#include "app/MainFrame.hpp"
#include "app/Pictures.hpp"

#include <algorithm>

#include "app/SearchEntry.hpp"
#ifdef __WXGTK__
#include "app/gtk/GtkFonts.hpp"
#endif
#include "status/CodecText.hpp"

namespace lumvara {

namespace {

constexpr int RESET_NOTE_MIN_WIDTH = 100;
constexpr int RESET_NOTE_PADDING = 4;

constexpr const char* APPLICATION_VERSION = LUMVARA_VERSION;
constexpr const char* LEGAL_NOTICE = "\u00a9 2026 Tarnwick";

wxString fromUtf8(const char* text) {
    return wxString::FromUTF8(text);
}

// The widest a line of these texts may be before it is wrapped, so that the
// window fits a 1024 pixel wide screen in every language.
constexpr int SWITCH_LABEL_WIDTH = 470;
constexpr int RADIO_LABEL_WIDTH = 110;
constexpr int BUTTON_LABEL_WIDTH = 230;
constexpr int SOURCE_STATE_WIDTH = 110;
constexpr int LE_AUDIO_STATE_WIDTH = 140;
constexpr int ENTRY_LABEL_WIDTH = 170;
// The entries are at least as wide as the key's hint, in English.
constexpr int ENTRY_MIN_WIDTH = 240;

// The names of the first three switches' labels, before their remarks.
wxString withRemark(const wxString& subject, const wxString& remark) {
    return subject + " (" + remark + ")";
}

// A static box as wide as its title needs. wx on GTK takes the box's
// children where they are now for its best size: a box then never became
// narrower than it had once been laid out, and the frame grew whenever
// something widened it for a moment, as every reconnect did.
class TitledBox : public wxStaticBox {
  public:
    TitledBox(wxWindow* parent, const wxString& title) : wxStaticBox(parent, wxID_ANY, title) {}

  protected:
    wxSize DoGetBestSize() const override {
        int top = 0;
        int other = 0;
        GetBordersForSizer(&top, &other);
        const wxSize title = GetTextExtent(GetLabelText());
        return {title.x + 2 * GetCharWidth() + 2 * other, top + other};
    }
};

wxStaticBoxSizer* newBoxSizer(wxWindow* parent, const wxString& title) {
    return new wxStaticBoxSizer(new TitledBox(parent, title), wxVERTICAL);
}

// What a box's content keeps from its edges. GTK's boxes report no border at
// the sides and bottom, and their content would cover the box's line.
int insideMargin(const wxStaticBox& box) {
    int top = 0;
    int other = 0;
    box.GetBordersForSizer(&top, &other);
    return other > 0 ? 0 : 4;
}

wxStaticText* addStatusBox(wxWindow* parent, wxFlexGridSizer* grid, const wxString& title,
                           const wxString& text) {
    auto* sizer = newBoxSizer(parent, title);
    const int margin = insideMargin(*sizer->GetStaticBox());
    auto* label = new wxStaticText(sizer->GetStaticBox(), wxID_ANY, text, wxDefaultPosition,
                                   wxDefaultSize, wxALIGN_CENTRE_HORIZONTAL);
    sizer->Add(label, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 4);
    sizer->AddSpacer(margin);
    grid->Add(sizer, 0, wxEXPAND | wxALL, 4);
    return label;
}

bool isCjk(wxUniChar c) {
    const auto code = c.GetValue();
    return (code >= 0x2E80 && code <= 0x9FFF) || (code >= 0xF900 && code <= 0xFAFF) ||
           (code >= 0xFF00 && code <= 0xFFEF);
}

// Punctuation that a line may not begin with, or end with.
bool closes(wxUniChar c) {
    return wxString(wxString::FromUTF8(")]\u3001\u3002\uff0c\uff09\u300d\uff01\uff1f\uff1a\uff1b"))
               .Find(c) != wxNOT_FOUND;
}
bool opens(wxUniChar c) {
    return c == '(' || c == '[' || c == wxUniChar(0xFF08) || c == wxUniChar(0x300C);
}

// Whether a line may be broken before text[at]; a blank there is dropped.
bool mayBreakBefore(const wxString& text, size_t at) {
    if (at == 0 || at >= text.length()) return false;
    const wxUniChar before = text[at - 1];
    const wxUniChar here = text[at];
    if (before == ' ') return here != ' ';
    return (isCjk(before) || isCjk(here)) && !closes(here) && !opens(before);
}

// A text's width in the control's font, fetched once by the caller: wx
// would ask GTK for the control's style again for every text measured.
int textWidth(const wxWindow& control, const wxFont& font, const wxString& text) {
    int width = 0;
    control.GetTextExtent(text, &width, nullptr, nullptr, nullptr, &font);
    return width;
}

// The line breaks that keep each line within `width`, greedily; a word
// wider than that stays whole.
wxString wrapGreedily(const wxWindow& control, const wxFont& font, const wxString& text,
                      int width) {
    wxString result;
    size_t lineStart = 0;
    size_t lastBreak = 0;
    for (size_t at = 1; at <= text.length(); ++at) {
        if (at < text.length() && !mayBreakBefore(text, at)) continue;
        wxString line = text.Mid(lineStart, at - lineStart);
        line.Trim();
        if (textWidth(control, font, line) > width && lastBreak > lineStart) {
            result += text.Mid(lineStart, lastBreak - lineStart).Trim() + "\n";
            lineStart = lastBreak;
        }
        lastBreak = at;
    }
    return result + text.Mid(lineStart);
}

}  // namespace

// A remark in parentheses goes onto a line of its own first, when that is
// enough.
wxString wrapped(const wxWindow& control, const wxString& text, int width) {
#ifdef __WXGTK__
    const wxFont font = styledFont(control);
#else
    const wxFont font = control.GetFont();
#endif
    if (textWidth(control, font, text) <= width) return text;
    const int remark = text.Find(" (");
    if (remark != wxNOT_FOUND) {
        const wxString subject = text.Left(static_cast<size_t>(remark));
        const wxString rest = text.Mid(static_cast<size_t>(remark) + 1);
        if (textWidth(control, font, subject) <= width && textWidth(control, font, rest) <= width)
            return subject + "\n" + rest;
    }
    return wrapGreedily(control, font, text, width);
}

namespace {

void wrapLabel(wxControl& control, int width) {
    control.SetLabel(wrapped(control, control.GetLabel(), width));
}

}  // namespace

// The builders run one statement at a time, since creation order decides the tab order. The naming
// at the end dereferences widgets they create, so it has to follow them.
void MainFrame::buildLayout() {
    appPanel = new wxPanel(this);
    appSizer = new wxFlexGridSizer(2, 2, 2, 4);
    // A proportion of 0 beside a non-zero one means no growth, so spare height goes to the second
    // row and spare width to the first column: a window 100 pixels wider gives the left column the
    // full 100.
    appSizer->AddGrowableRow(0, 0);
    appSizer->AddGrowableRow(1, 1);
    appSizer->AddGrowableCol(0, 1);
    appSizer->AddGrowableCol(1, 0);

    appSizer->Add(buildAudioModeBox(), 0, wxEXPAND | wxLEFT, 4);
    appSizer->Add(buildWindowBox(), 0, wxEXPAND | wxRIGHT, 4);
    appSizer->Add(buildBroadcastAndDevicesColumn(), 0, wxEXPAND | wxLEFT, 4);
    appSizer->Add(buildSettingsBox(), 0, wxEXPAND | wxRIGHT, 4);
    appPanel->SetSizer(appSizer);

    // What a screen reader reads for the controls without a text of their
    // own (the switches name themselves).
    for (wxStaticBox* box : {audioModeSb, windowSb, leBroadcastSb, pairedDevicesSb, aboutSb})
        accessible::captionBox(*box);
    for (wxStaticText* status : {dongleStateText, leaStateText, codecInUseText}) {
        auto* box = wxStaticCast(status->GetParent(), wxStaticBox);
        accessible::captionBox(*box);
        accessible::captionWith(*status, *box);
    }
    accessible::labelWith(*broadcastNameEntry, *broadcastNameLabel);
    // broadcastKey is the caption beside the entry, not the key itself.
    accessible::labelWith(*broadcastKeyEntry, *broadcastKey);
    accessible::describeWith(*broadcastNameEntry, *broadcastNameCount);
    accessible::describeWith(*broadcastKeyEntry, *broadcastKeyCount);
    accessible::labelWith(*pairedDeviceListbox, *pairedDevicesSb);
}

wxSizer* MainFrame::buildAudioModeBox() {
    audioModeSbSizer = newBoxSizer(appPanel, _("Audio Mode"));
    audioModeSb = audioModeSbSizer->GetStaticBox();
    const int margin = insideMargin(*audioModeSb);
    audioModeUpperPanel = new wxPanel(audioModeSb);
    audioModeLowerPanel = new wxPanel(audioModeSb);
    audioModeSbSizer->Add(audioModeUpperPanel, 0, wxEXPAND | wxLEFT | wxRIGHT, margin);
    audioModeSbSizer->Add(audioModeLowerPanel, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, margin);

    auto* upper = new wxFlexGridSizer(2, 3, 0, 0);
    upper->AddGrowableRow(0, 1);
    upper->AddGrowableRow(1, 1);
    upper->AddGrowableCol(0, 1);
    upper->AddGrowableCol(1, 1);
    upper->AddGrowableCol(2, 2);
    audioModeHighQualityRadioButton =
        new wxRadioButton(audioModeUpperPanel, wxID_ANY, _("High Quality (one-to-one)"),
                          wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
    audioModeGamingRadioButton =
        new wxRadioButton(audioModeUpperPanel, wxID_ANY, _("Gaming (one-to-one)"));
    audioModeBroadcastRadioButton =
        new wxRadioButton(audioModeUpperPanel, wxID_ANY, _("Broadcast"));
    for (auto* radio : {audioModeHighQualityRadioButton, audioModeGamingRadioButton,
                        audioModeBroadcastRadioButton}) {
#ifndef __WXMSW__
        // wx sizes a Windows radio button for one line of text, which
        // Windows would show with the line break as a box: there it stays
        // whole on one line.
        wrapLabel(*radio, RADIO_LABEL_WIDTH);
#endif
        upper->Add(radio, 0, wxEXPAND | wxALL, 4);
    }
    dongleStateText =
        addStatusBox(audioModeUpperPanel, upper, _("Dongle State"), _("Initializing"));
    leaStateText = addStatusBox(audioModeUpperPanel, upper, _("LE Audio State"), _("Disconnected"));
    codecInUseText = addStatusBox(audioModeUpperPanel, upper, _("Codec in Use"), "None");
    // Each status text as wide as its longest from the start, so that the
    // window keeps its width as the dongle's state changes.
    const auto reserveWidth = [](wxStaticText* status, const std::vector<wxString>& texts) {
        const wxString shown = status->GetLabel();
        int widest = 0;
        for (const wxString& text : texts) {
            status->SetLabel(text);
            widest = std::max(widest, status->GetBestSize().x);
        }
        status->SetLabel(shown);
        status->SetMinSize(wxSize(widest, -1));
    };
    // The states' names wrapped once, as they are shown.
    for (wxString& name : sourceStateStr)
        name = wrapped(*dongleStateText, name, SOURCE_STATE_WIDTH);
    for (wxString& name : leaStateStr)
        name = wrapped(*leaStateText, name, LE_AUDIO_STATE_WIDTH);
    reserveWidth(dongleStateText, sourceStateStr);
    reserveWidth(leaStateText, leaStateStr);
    reserveWidth(codecInUseText,
                 {wxString::FromUTF8(codecText(6, 156, 1200, translatedCodecWords()))});
    audioModeUpperPanel->SetSizer(upper);
    audioModeUpperPanel->Bind(wxEVT_RADIOBUTTON, &MainFrame::audio_mode_sel, this);

    auto* lower = new wxBoxSizer(wxHORIZONTAL);
    const wxString preferLabel =
        withRemark(_("Prefer using LE audio for dual-mode devices"),
                   _("Must be disabled for") + " " + fromUtf8("aptX\u2122 Lossless"));
    preferLea = newSwitch(audioModeLowerPanel, preferLabel,
                          _("Prefer using LE audio for dual-mode devices"));
    wrapLabel(*preferLea->checkBox, SWITCH_LABEL_WIDTH);
    lower->Add(preferLea->checkBox, 1, wxALIGN_CENTER_VERTICAL);
    lower->Add(preferLea->button, 0, wxALIGN_CENTER_VERTICAL);
    audioModeLowerPanel->SetSizer(lower);
    return audioModeSbSizer;
}

wxSizer* MainFrame::buildWindowBox() {
    auto* sizer = newBoxSizer(appPanel, _("Window"));
    windowSb = sizer->GetStaticBox();
    minimizeButton = new wxButton(windowSb, wxID_ANY, _("Minimize to System Tray"));
    quitButton = new wxButton(windowSb, wxID_ANY, _("Quit App"));
    wrapLabel(*minimizeButton, BUTTON_LABEL_WIDTH);
    wrapLabel(*quitButton, BUTTON_LABEL_WIDTH);
    sizer->AddStretchSpacer(1);
    sizer->Add(minimizeButton, 2, wxEXPAND | wxLEFT | wxRIGHT, 10);
    sizer->AddStretchSpacer(1);
    sizer->Add(quitButton, 2, wxEXPAND | wxLEFT | wxRIGHT, 10);
    sizer->AddStretchSpacer(1);
    return sizer;
}

wxWindow* MainFrame::buildBroadcastAndDevicesColumn() {
    // One panel around both boxes lets enableUpgradeLockedControls lock them with a single call.
    // Spare height goes to the device list; the broadcast box keeps its own height.
    broadcastAndPairedDevicePanel = new wxPanel(appPanel);
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(buildLeBroadcastBox(broadcastAndPairedDevicePanel), 0, wxEXPAND);
    column->Add(buildPairedDevicesBox(broadcastAndPairedDevicePanel), 1, wxEXPAND);
    broadcastAndPairedDevicePanel->SetSizer(column);
    return broadcastAndPairedDevicePanel;
}

wxSizer* MainFrame::buildLeBroadcastBox(wxWindow* column) {
    auto* sizer = newBoxSizer(column, _("LE Broadcast"));
    leBroadcastSb = sizer->GetStaticBox();
    const int margin = insideMargin(*leBroadcastSb);
    leBroadcastSwitchPanel = new wxPanel(leBroadcastSb);
    leBroadcastEntryPanel = new wxPanel(leBroadcastSb);
    sizer->Add(leBroadcastSwitchPanel, 0, wxEXPAND | wxTOP | wxLEFT | wxRIGHT, 4);
    sizer->Add(leBroadcastEntryPanel, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, margin);

    auto* switches = new wxFlexGridSizer(3, 2, 0, 0);
    switches->AddGrowableCol(0, 0);
    switches->AddGrowableCol(1, 1);
    const wxString auracast = fromUtf8(" Auracast\u2122)");
    publicBroadcast = newSwitch(
        leBroadcastSwitchPanel,
        _("Public broadcast") + " (" + _("Must be enabled for compatibility with") + auracast,
        _("Public broadcast"));
    broadcastHighQuality = newSwitch(leBroadcastSwitchPanel,
                                     _("Broadcast high-quality music, otherwise, voice") + " (" +
                                         _("Must be disabled for compatibility with") + auracast,
                                     _("Broadcast high-quality music, otherwise, voice"));
    broadcastEncrypt =
        newSwitch(leBroadcastSwitchPanel, _("Encrypt broadcast; please set a key first"),
                  _("Encrypt broadcast; please set a key first"));
    for (auto* row : {publicBroadcast.get(), broadcastHighQuality.get(), broadcastEncrypt.get()}) {
        wrapLabel(*row->checkBox, SWITCH_LABEL_WIDTH);
        switches->Add(row->checkBox, 0, wxALIGN_LEFT | wxALIGN_CENTER_VERTICAL);
        switches->Add(row->button, 0, wxALIGN_RIGHT | wxALIGN_CENTER_VERTICAL);
    }
    leBroadcastSwitchPanel->SetSizer(switches);

    auto* entries = new wxFlexGridSizer(2, 2, 0, 0);
    entries->AddGrowableCol(0, 1);
    entries->AddGrowableCol(1, 1);
    broadcastNameLabel = new wxStaticText(leBroadcastEntryPanel, wxID_ANY,
                                          _("Broadcast Name, maximum 30 characters"));
    wrapLabel(*broadcastNameLabel, ENTRY_LABEL_WIDTH);
    broadcastNameEntry = new wxSearchCtrl(leBroadcastEntryPanel, wxID_ANY);
    hideSearchIcons(*broadcastNameEntry);
#ifndef __WXMSW__
    // On Windows the search control is wx's own, around an edit control: a
    // hint set on the whole control keeps ChangeValue from reaching the edit
    // control, and the descriptive text below is the edit control's hint.
    broadcastNameEntry->SetHint(
        _("Input a new name of no more than 30 characters then press <ENTER>"));
#endif
    broadcastNameEntry->SetDescriptiveText(
        _("Input a new name of no more than 30 characters then press <ENTER>"));
    broadcastKey = new wxStaticText(leBroadcastEntryPanel, wxID_ANY,
                                    _("Broadcast Key, maximum 16 characters"));
    wrapLabel(*broadcastKey, ENTRY_LABEL_WIDTH);
    // A password text control rather than a search control: GTK's search
    // control shows a password in clear text.
    broadcastKeyEntry =
        new wxTextCtrl(leBroadcastEntryPanel, wxID_ANY, wxEmptyString, wxDefaultPosition,
                       wxDefaultSize, wxTE_PASSWORD | wxTE_PROCESS_ENTER);
    broadcastKeyEntry->SetHint(_("Input a new key then press <ENTER>"));
    // An entry's best size does not know its hint: the key's is shown whole.
    // A character more: the entry's padding is known only once it is shown.
    const int hintWidth =
        std::max(ENTRY_MIN_WIDTH,
                 broadcastKeyEntry->GetSizeFromText(_("Input a new key then press <ENTER>")).x +
                     broadcastKeyEntry->GetCharWidth());
    broadcastNameEntry->SetMinSize(wxSize(hintWidth, -1));
    broadcastKeyEntry->SetMinSize(wxSize(hintWidth, -1));
    broadcastNameCount = newByteCountLabel(leBroadcastEntryPanel, MAX_BROADCAST_NAME_BYTES);
    broadcastKeyCount = newByteCountLabel(leBroadcastEntryPanel, MAX_BROADCAST_KEY_BYTES);
    // Each count under its entry, so that the row is no wider than the entry.
    const auto addEntry = [entries](wxStaticText* label, wxWindow* entry, wxStaticText* count) {
        auto* cell = new wxBoxSizer(wxVERTICAL);
        cell->Add(entry, 0, wxEXPAND);
        cell->Add(count, 0, wxALIGN_LEFT | wxTOP | wxBOTTOM, 2);
        entries->Add(label, 0, wxALIGN_LEFT | wxALIGN_CENTER_VERTICAL);
        entries->Add(cell, 0, wxEXPAND | wxLEFT, 8);
    };
    addEntry(broadcastNameLabel, broadcastNameEntry, broadcastNameCount);
    addEntry(broadcastKey, broadcastKeyEntry, broadcastKeyCount);
    // Beside the key's count, where the row has room for it: the window must
    // not grow in broadcast mode.
    shareButton = new wxButton(leBroadcastEntryPanel, wxID_ANY,
                               wxGetTranslation(fromUtf8(wxTRANSLATE("Share\u2026"))));
    shareButton->Hide();
    wxSizer* keyCountRow = broadcastKeyCount->GetContainingSizer();
    keyCountRow->Detach(broadcastKeyCount);
    auto* countAndShare = new wxBoxSizer(wxHORIZONTAL);
    countAndShare->Add(broadcastKeyCount, 0, wxALIGN_CENTER_VERTICAL | wxTOP | wxBOTTOM, 2);
    countAndShare->AddStretchSpacer();
    countAndShare->Add(shareButton, 0, wxALIGN_CENTER_VERTICAL);
    keyCountRow->Add(countAndShare, 0, wxEXPAND);
    shareButton->Bind(wxEVT_BUTTON, &MainFrame::shareBroadcast, this);
    leBroadcastEntryPanel->SetSizer(entries);

    broadcastNameEntry->Bind(wxEVT_TEXT, &MainFrame::broadcastNameEdited, this);
    broadcastKeyEntry->Bind(wxEVT_TEXT, &MainFrame::broadcastKeyEdited, this);
    broadcastNameEntry->Bind(wxEVT_SEARCH, &MainFrame::broadcast_name_entry, this);
    broadcastNameEntry->Bind(wxEVT_KILL_FOCUS, &MainFrame::broadcast_name_entry, this);
    broadcastKeyEntry->Bind(wxEVT_TEXT_ENTER, &MainFrame::broadcast_key_entry, this);
    broadcastKeyEntry->Bind(wxEVT_KILL_FOCUS, &MainFrame::broadcast_key_entry, this);
    return sizer;
}

// Undoes the six bindings of buildLeBroadcastBox, after which leaving an entry no longer sends its
// text. Unbind finds a handler by event, method and object, so a binding added or changed there
// needs the same here.
void MainFrame::unbindEntries() {
    broadcastNameEntry->Unbind(wxEVT_TEXT, &MainFrame::broadcastNameEdited, this);
    broadcastKeyEntry->Unbind(wxEVT_TEXT, &MainFrame::broadcastKeyEdited, this);
    broadcastNameEntry->Unbind(wxEVT_SEARCH, &MainFrame::broadcast_name_entry, this);
    broadcastNameEntry->Unbind(wxEVT_KILL_FOCUS, &MainFrame::broadcast_name_entry, this);
    broadcastKeyEntry->Unbind(wxEVT_TEXT_ENTER, &MainFrame::broadcast_key_entry, this);
    broadcastKeyEntry->Unbind(wxEVT_KILL_FOCUS, &MainFrame::broadcast_key_entry, this);
}

wxSizer* MainFrame::buildPairedDevicesBox(wxWindow* column) {
    auto* sizer = newBoxSizer(column, _("Most Recently Used Devices"));
    pairedDevicesSb = sizer->GetStaticBox();
    const int margin = insideMargin(*pairedDevicesSb);
    auto* buttonPanel = new wxPanel(pairedDevicesSb);
    pairedDeviceListbox = new wxListBox(pairedDevicesSb, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                        0, nullptr, wxLB_SINGLE | wxLB_ALWAYS_SB);
    sizer->Add(buttonPanel, 0, wxEXPAND | wxLEFT | wxRIGHT, margin);
    sizer->Add(pairedDeviceListbox, 1, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, margin);

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    newPairingButton = new wxButton(buttonPanel, wxID_ANY, _("Add device"));
    clearAllButton = new wxButton(buttonPanel, wxID_ANY, _("Clear All"));
    buttons->Add(newPairingButton, 0);
    buttons->AddStretchSpacer(1);
    buttons->Add(clearAllButton, 0);
    buttonPanel->SetSizer(buttons);

    newPairingButton->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { button_new_pairing(); });
    clearAllButton->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { button_clear_all(); });
    pairedDeviceListbox->Bind(wxEVT_CONTEXT_MENU, &MainFrame::OnContextMenu, this);
    return sizer;
}

wxSizer* MainFrame::buildSettingsBox() {
    aboutSbSizer = newBoxSizer(appPanel, _("Settings"));
    aboutSb = aboutSbSizer->GetStaticBox();
    const int margin = insideMargin(*aboutSb);
    aboutSbSizer->Add(buildSettingsPanel(aboutSb), 1, wxEXPAND | wxLEFT | wxRIGHT, margin);
    aboutSbSizer->Add(buildVersionPanel(aboutSb), 3, wxLEFT | wxRIGHT, margin);

    resetExplanationLabel = new wxTextCtrl(
        aboutSb, wxID_ANY,
        _("Disconnect and reconnect the dongle to activate configuration changes, after which it "
          "will function independently without the app."),
        wxDefaultPosition, wxDefaultSize,
        wxTE_MULTILINE | wxTE_READONLY | wxTE_NO_VSCROLL | wxBORDER_NONE | wxTE_CENTRE);
    resetExplanationLabel->SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_MENU));
    // Its width is the box's, and its height follows from that
    // (fitResetNote). It takes no share of the box's free height: the box
    // would need five times its height then.
    resetExplanationLabel->SetMinSize(wxSize(RESET_NOTE_MIN_WIDTH, -1));
    auto* note = new wxBoxSizer(wxHORIZONTAL);
    note->Add(resetExplanationLabel, 1, wxEXPAND | wxLEFT | wxRIGHT, margin);
    aboutSbSizer->Add(note, 0, wxEXPAND | wxTOP | wxBOTTOM, 10);
    aboutSbSizer->Add(0, 0, 0, wxBOTTOM, margin);
    return aboutSbSizer;
}

bool MainFrame::fitResetNote() {
    // A text control's best height is a line's, whatever its text: it gets
    // the height of its text wrapped at the width it was given, with room
    // for the control's own margins.
    const int width = resetExplanationLabel->GetSize().x - RESET_NOTE_PADDING;
    if (width <= 0) return false;
    const wxString lines =
        wrapped(*resetExplanationLabel, resetExplanationLabel->GetValue(), width);
    const int count = 1 + static_cast<int>(lines.Freq('\n'));
    const int height = count * resetExplanationLabel->GetCharHeight() + RESET_NOTE_PADDING;
    if (resetExplanationLabel->GetMinSize().y == height) return false;
    resetExplanationLabel->SetMinSize(wxSize(RESET_NOTE_MIN_WIDTH, height));
    return true;
}

wxWindow* MainFrame::buildSettingsPanel(wxWindow* box) {
    settingsPanel = new wxPanel(box);
    settingsPanelSizer = new wxFlexGridSizer(3, 2, wxSize(5, 0));
    settingsPanelSizer->AddGrowableCol(0, 1);
    settingsPanelSizer->AddGrowableCol(1, 0);
    led = newSwitch(settingsPanel, _("LED"), _("LED"));
    aptxLossless = newSwitch(settingsPanel, fromUtf8("aptX\u2122 Lossless"), _("aptX Lossless"));
    gattClient = newSwitch(settingsPanel, "GATT " + _("Client"), "GATT " + _("Client"));
    for (auto* row : {led.get(), aptxLossless.get(), gattClient.get()}) {
        wrapLabel(*row->checkBox, RADIO_LABEL_WIDTH);
        settingsPanelSizer->Add(row->checkBox, 0, wxALIGN_LEFT | wxALIGN_CENTER_VERTICAL);
        settingsPanelSizer->Add(row->button, 0, wxALIGN_RIGHT | wxALIGN_CENTER_VERTICAL);
    }
    for (auto* hidden : {aptxLossless.get(), gattClient.get()}) {
        settingsPanelSizer->Hide(hidden->checkBox);
        settingsPanelSizer->Hide(hidden->button);
    }
    settingsPanel->SetSizer(settingsPanelSizer);
    return settingsPanel;
}

wxWindow* MainFrame::buildVersionPanel(wxWindow* box) {
    versionPanel = new wxPanel(box);
    versionPanelSizer = new wxBoxSizer(wxVERTICAL);

    logoStaticBmp =
        new wxStaticBitmap(versionPanel, wxID_ANY, loadPicture(resources.appPath, "LumvaraHeader"));
    logoStaticBmp->SetToolTip(_("Tarnwick"));
    auto* legalNotice = new wxStaticText(versionPanel, wxID_ANY, fromUtf8(LEGAL_NOTICE));
    thirdPartyLink = new wxHyperlinkCtrl(versionPanel, wxID_ANY, _("Third-Party Software Licenses"),
                                         vendor.licencesUrl());
    supportLink =
        new wxHyperlinkCtrl(versionPanel, wxID_ANY, _("Support Link"), vendor.productPageUrl());
    versionInfo =
        new wxStaticText(versionPanel, wxID_ANY, _("Version") + " " + APPLICATION_VERSION);

    versionPanelSizer->Add(logoStaticBmp, 0, wxALIGN_CENTER_HORIZONTAL);
    versionPanelSizer->Add(legalNotice, 0, wxALIGN_CENTER_HORIZONTAL | wxBOTTOM, 4);
    versionPanelSizer->Add(thirdPartyLink, 0, wxALIGN_CENTER_HORIZONTAL | wxBOTTOM, 4);
    versionPanelSizer->Add(supportLink, 0, wxALIGN_CENTER_HORIZONTAL | wxBOTTOM, 4);
    versionPanelSizer->Add(versionInfo, 0, wxALIGN_CENTER_HORIZONTAL | wxBOTTOM, 4);
    if (upgrades) {
        dfuButton = new wxButton(versionPanel, wxID_ANY, _("Device Firmware Upgrade"));
        versionPanelSizer->Add(dfuButton, 0, wxALIGN_CENTER_HORIZONTAL | wxBOTTOM, 4);
        dfuButton->Bind(wxEVT_BUTTON, &MainFrame::button_dfu, this);
    }
    dfuInfo = new wxStaticText(versionPanel, wxID_ANY, wxEmptyString);
    versionPanelSizer->Add(dfuInfo, 0, wxALIGN_CENTER_HORIZONTAL);
    newFirmwareUrl =
        new wxHyperlinkCtrl(versionPanel, wxID_ANY, _("New Firmware is available"), wxEmptyString);
    versionPanelSizer->Add(newFirmwareUrl, 0, wxALIGN_CENTER_HORIZONTAL);
    versionPanelSizer->Hide(newFirmwareUrl);
    // The panel is as wide as the firmware link will be from the start, so
    // that the window keeps its width when a dongle comes.
    int linkWidth = 0;
    for (const wxString& label : {_("Current firmware: ") + "1.2.3" + _(", check the latest."),
                                  _("New Firmware is available") + " 1.2.3 -> 1.2.4"}) {
        newFirmwareUrl->SetLabel(label);
        linkWidth = std::max(linkWidth, newFirmwareUrl->GetBestSize().x);
    }
    newFirmwareUrl->SetLabel(_("New Firmware is available"));
    versionPanelSizer->Add(linkWidth, 0);
    versionPanel->SetSizer(versionPanelSizer);
    return versionPanel;
}

}  // namespace lumvara
