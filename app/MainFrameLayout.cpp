// Builds the main window's widgets, top-down, in the order of the keyboard
// navigation, and places them. What the switches send is wired in
// MainFrameSwitches.cpp.

#include <wx/bmpbuttn.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/filename.h>
#include <wx/hyperlink.h>
#include <wx/image.h>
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
#include "app/SearchEntry.hpp"

namespace lumvara {

namespace {

constexpr const char* APPLICATION_VERSION = LUMVARA_VERSION;
constexpr const char* LEGAL_NOTICE = "\u00a9 2026 Tarnwick";

wxString fromUtf8(const char* text) {
    return wxString::FromUTF8(text);
}

// The names of the first three switches' labels, before their remarks.
wxString withRemark(const wxString& subject, const wxString& remark) {
    return subject + " (" + remark + ")";
}

wxStaticText* addStatusBox(wxWindow* parent, wxFlexGridSizer* grid, const wxString& title,
                           const wxString& text) {
    auto* sizer = new wxStaticBoxSizer(wxVERTICAL, parent, title);
    auto* label = new wxStaticText(sizer->GetStaticBox(), wxID_ANY, text);
    sizer->Add(label, 0, wxALIGN_CENTER_HORIZONTAL | wxTOP | wxBOTTOM, 4);
    grid->Add(sizer, 0, wxEXPAND | wxALL, 4);
    return label;
}

}  // namespace

void MainFrame::buildLayout() {
    appPanel = new wxPanel(this);
    appSizer = new wxFlexGridSizer(2, 2, 2, 4);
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
    accessible::labelWith(*broadcastKeyEntry, *broadcastKey);
    accessible::describeWith(*broadcastNameEntry, *broadcastNameCount);
    accessible::describeWith(*broadcastKeyEntry, *broadcastKeyCount);
    accessible::labelWith(*pairedDeviceListbox, *pairedDevicesSb);
}

wxSizer* MainFrame::buildAudioModeBox() {
    audioModeSbSizer = new wxStaticBoxSizer(wxVERTICAL, appPanel, _("Audio Mode"));
    audioModeSb = audioModeSbSizer->GetStaticBox();
    audioModeUpperPanel = new wxPanel(audioModeSb);
    audioModeLowerPanel = new wxPanel(audioModeSb);
    audioModeSbSizer->Add(audioModeUpperPanel, 0, wxEXPAND);
    audioModeSbSizer->Add(audioModeLowerPanel, 0, wxEXPAND);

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
                        audioModeBroadcastRadioButton})
        upper->Add(radio, 0, wxEXPAND | wxALL, 4);
    dongleStateText =
        addStatusBox(audioModeUpperPanel, upper, _("Dongle State"), _("Initializing"));
    leaStateText = addStatusBox(audioModeUpperPanel, upper, _("LE Audio State"), _("Disconnected"));
    codecInUseText = addStatusBox(audioModeUpperPanel, upper, _("Codec in Use"), "None");
    audioModeUpperPanel->SetSizer(upper);
    audioModeUpperPanel->Bind(wxEVT_RADIOBUTTON, &MainFrame::audio_mode_sel, this);

    auto* lower = new wxBoxSizer(wxHORIZONTAL);
    const wxString preferLabel =
        withRemark(_("Prefer using LE audio for dual-mode devices"),
                   _("Must be disabled for") + " " + fromUtf8("aptX\u2122 Lossless"));
    preferLea = newSwitch(audioModeLowerPanel, preferLabel,
                          _("Prefer using LE audio for dual-mode devices"));
    lower->Add(preferLea->checkBox, 1, wxEXPAND);
    lower->Add(preferLea->button, 0);
    audioModeLowerPanel->SetSizer(lower);
    return audioModeSbSizer;
}

wxSizer* MainFrame::buildWindowBox() {
    auto* sizer = new wxStaticBoxSizer(wxVERTICAL, appPanel, _("Window"));
    windowSb = sizer->GetStaticBox();
    minimizeButton = new wxButton(windowSb, wxID_ANY, _("Minimize to System Tray"));
    quitButton = new wxButton(windowSb, wxID_ANY, _("Quit App"));
    sizer->AddStretchSpacer(1);
    sizer->Add(minimizeButton, 2, wxEXPAND | wxLEFT | wxRIGHT, 10);
    sizer->AddStretchSpacer(1);
    sizer->Add(quitButton, 2, wxEXPAND | wxLEFT | wxRIGHT, 10);
    sizer->AddStretchSpacer(1);
    return sizer;
}

wxWindow* MainFrame::buildBroadcastAndDevicesColumn() {
    broadcastAndPairedDevicePanel = new wxPanel(appPanel);
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(buildLeBroadcastBox(broadcastAndPairedDevicePanel), 0, wxEXPAND);
    column->Add(buildPairedDevicesBox(broadcastAndPairedDevicePanel), 1, wxEXPAND);
    broadcastAndPairedDevicePanel->SetSizer(column);
    return broadcastAndPairedDevicePanel;
}

wxSizer* MainFrame::buildLeBroadcastBox(wxWindow* column) {
    auto* sizer = new wxStaticBoxSizer(wxVERTICAL, column, _("LE Broadcast"));
    leBroadcastSb = sizer->GetStaticBox();
    leBroadcastSwitchPanel = new wxPanel(leBroadcastSb);
    leBroadcastEntryPanel = new wxPanel(leBroadcastSb);
    sizer->Add(leBroadcastSwitchPanel, 0, wxEXPAND | wxTOP, 4);
    sizer->Add(leBroadcastEntryPanel, 0, wxEXPAND);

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
        switches->Add(row->checkBox, 0, wxALIGN_LEFT);
        switches->Add(row->button, 0, wxALIGN_RIGHT);
    }
    leBroadcastSwitchPanel->SetSizer(switches);

    auto* entries = new wxFlexGridSizer(2, 3, 0, 0);
    entries->AddGrowableCol(0, 1);
    entries->AddGrowableCol(1, 1);
    broadcastNameLabel = new wxStaticText(leBroadcastEntryPanel, wxID_ANY,
                                          _("Broadcast Name, maximum 30 characters"));
    broadcastNameEntry = new wxSearchCtrl(leBroadcastEntryPanel, wxID_ANY);
    hideSearchButton(*broadcastNameEntry);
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
    // A password text control rather than a search control: GTK's search
    // control shows a password in clear text.
    broadcastKeyEntry =
        new wxTextCtrl(leBroadcastEntryPanel, wxID_ANY, wxEmptyString, wxDefaultPosition,
                       wxDefaultSize, wxTE_PASSWORD | wxTE_PROCESS_ENTER);
    broadcastKeyEntry->SetHint(_("Input a new key then press <ENTER>"));
    broadcastNameCount = newByteCountLabel(leBroadcastEntryPanel, MAX_BROADCAST_NAME_BYTES);
    broadcastKeyCount = newByteCountLabel(leBroadcastEntryPanel, MAX_BROADCAST_KEY_BYTES);
    entries->Add(broadcastNameLabel, 0, wxALIGN_LEFT | wxALIGN_CENTER_VERTICAL);
    entries->Add(broadcastNameEntry, 0, wxEXPAND | wxLEFT, 8);
    entries->Add(broadcastNameCount, 0, wxALIGN_CENTER_VERTICAL | wxLEFT, 8);
    entries->Add(broadcastKey, 0, wxALIGN_LEFT | wxALIGN_CENTER_VERTICAL);
    entries->Add(broadcastKeyEntry, 0, wxEXPAND | wxLEFT, 8);
    entries->Add(broadcastKeyCount, 0, wxALIGN_CENTER_VERTICAL | wxLEFT, 8);
    leBroadcastEntryPanel->SetSizer(entries);

    broadcastNameEntry->Bind(wxEVT_TEXT, &MainFrame::broadcastNameEdited, this);
    broadcastKeyEntry->Bind(wxEVT_TEXT, &MainFrame::broadcastKeyEdited, this);
    broadcastNameEntry->Bind(wxEVT_SEARCH, &MainFrame::broadcast_name_entry, this);
    broadcastNameEntry->Bind(wxEVT_KILL_FOCUS, &MainFrame::broadcast_name_entry, this);
    broadcastKeyEntry->Bind(wxEVT_TEXT_ENTER, &MainFrame::broadcast_key_entry, this);
    broadcastKeyEntry->Bind(wxEVT_KILL_FOCUS, &MainFrame::broadcast_key_entry, this);
    return sizer;
}

void MainFrame::unbindEntries() {
    broadcastNameEntry->Unbind(wxEVT_TEXT, &MainFrame::broadcastNameEdited, this);
    broadcastKeyEntry->Unbind(wxEVT_TEXT, &MainFrame::broadcastKeyEdited, this);
    broadcastNameEntry->Unbind(wxEVT_SEARCH, &MainFrame::broadcast_name_entry, this);
    broadcastNameEntry->Unbind(wxEVT_KILL_FOCUS, &MainFrame::broadcast_name_entry, this);
    broadcastKeyEntry->Unbind(wxEVT_TEXT_ENTER, &MainFrame::broadcast_key_entry, this);
    broadcastKeyEntry->Unbind(wxEVT_KILL_FOCUS, &MainFrame::broadcast_key_entry, this);
}

wxSizer* MainFrame::buildPairedDevicesBox(wxWindow* column) {
    auto* sizer = new wxStaticBoxSizer(wxVERTICAL, column, _("Most Recently Used Devices"));
    pairedDevicesSb = sizer->GetStaticBox();
    auto* buttonPanel = new wxPanel(pairedDevicesSb);
    pairedDeviceListbox = new wxListBox(pairedDevicesSb, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                        0, nullptr, wxLB_SINGLE | wxLB_ALWAYS_SB);
    sizer->Add(buttonPanel, 0, wxEXPAND);
    sizer->Add(pairedDeviceListbox, 1, wxEXPAND);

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
    aboutSbSizer = new wxStaticBoxSizer(wxVERTICAL, appPanel, _("Settings"));
    aboutSb = aboutSbSizer->GetStaticBox();
    aboutSbSizer->Add(buildSettingsPanel(aboutSb), 1, wxEXPAND);
    aboutSbSizer->Add(buildVersionPanel(aboutSb), 3);

    resetExplanationLabel = new wxTextCtrl(
        aboutSb, wxID_ANY,
        _("Disconnect and reconnect the dongle to activate configuration changes, after which it "
          "will function independently without the app."),
        wxDefaultPosition, wxDefaultSize,
        wxTE_MULTILINE | wxTE_READONLY | wxTE_NO_VSCROLL | wxBORDER_NONE | wxTE_CENTRE);
    resetExplanationLabel->SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_MENU));
    aboutSbSizer->Add(resetExplanationLabel, 1, wxEXPAND | wxTOP | wxBOTTOM, 20);
    return aboutSbSizer;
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
        settingsPanelSizer->Add(row->checkBox, 0, wxALIGN_LEFT | wxALIGN_CENTER_VERTICAL);
        settingsPanelSizer->Add(row->button, 0, wxALIGN_RIGHT);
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

    wxImage logo;
    const wxString logoPath = wxFileName(resources.appPath, "LumvaraHeader.png").GetFullPath();
    if (wxFileName::FileExists(logoPath)) logo.LoadFile(logoPath, wxBITMAP_TYPE_PNG);
    logoStaticBmp =
        new wxStaticBitmap(versionPanel, wxID_ANY, logo.IsOk() ? wxBitmap(logo) : wxBitmap());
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
    versionPanel->SetSizer(versionPanelSizer);
    return versionPanel;
}

}  // namespace lumvara
