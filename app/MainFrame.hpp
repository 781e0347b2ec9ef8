#pragma once
// The main window: every widget by its name, the handlers of the user's
// actions and the indications applied to the widgets. Built once and touched
// only on the GUI thread. The user's actions go to the dongle through
// VeskCommands; the dongle's reports only ever change the widgets.
//
// One class in several files: MainFrameLayout.cpp builds and places the
// widgets, MainFrameAudio.cpp, MainFrameSwitches.cpp, MainFrameDevices.cpp and
// MainFrameUpgrade.cpp hold the behaviour of each area; MainFrame.cpp the
// window shell and the dongle's coming and going.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <wx/frame.h>
#include <wx/timer.h>
#include <wx/weakref.h>

#include "app/ToggleSwitch.hpp"
#include "app/TrayWindow.hpp"
#include "link/VeskCommands.hpp"
#include "protocol/FirmwareVersion.hpp"
#include "status/CodecText.hpp"
#include "status/DongleControl.hpp"
#include "updates/VendorService.hpp"

class wxBoxSizer;
class wxButton;
class wxDialog;
class wxFlexGridSizer;
class wxHyperlinkCtrl;
class wxListBox;
class wxPanel;
class wxRadioButton;
class wxSearchCtrl;
class wxStaticBitmap;
class wxStaticBox;
class wxStaticBoxSizer;
class wxStaticText;
class wxTextCtrl;

namespace lumvara {

class LumvaraTaskBarIcon;
class PopMenu;
class UpgradeThreadSlot;

// What the link thread learnt about a newly found dongle. `number` counts
// the detections, so that the latest version found for this dongle is told
// from a late answer for one that has gone since.
struct DongleDetection {
    std::string port;
    DongleFirmware firmware;
    std::uint64_t number = 0;
};

struct MainFrameResources {
    wxString appPath;
    SwitchBitmaps switchBitmaps;
};

// The codec text's words in the user's language, as the window shows them.
CodecWords translatedCodecWords();
// One of the status layer's words (DongleFacts.hpp) in the user's language.
wxString translatedWord(std::string_view word);

// `text` with line breaks, at blanks or between CJK characters, so that no
// line is wider than `width` in `control`'s font; a remark in parentheses
// goes onto a line of its own first. A word wider than `width` stays whole.
wxString wrapped(const wxWindow& control, const wxString& text, int width);

class MainFrame : public wxFrame, public TrayWindow {
  public:
    // With `upgrades` the window offers the firmware upgrade (Windows has
    // the library for it); without, it has no upgrade button.
    MainFrame(VeskCommands& commands, MainFrameResources resources, VendorEndpoints vendor,
              UpgradeThreadSlot* upgrades = nullptr);
    ~MainFrame() override;

    // Window shell.
    void update_status_bar(const wxString& info) override;
    void hide_window();
    // In place of the first Show, for `lumvara --hidden` (start at login):
    // the window stays hidden in the tray, or, where no tray has appeared
    // within `trayWait` (a tray host may answer a moment after the start),
    // it is shown minimised.
    void startHidden(std::chrono::milliseconds trayWait = std::chrono::seconds(2));
    void quit_window();
    // Shows the window, restored and on top: a second start and the tray ask
    // for it, with the desktop's activation token when they have one.
    void bringForward(const std::string& activationToken = {}) override;
    // The minimise button says what it does: hide in the tray while one
    // shows the icon, else minimise as the title bar does.
    void followTray() override;
    // What the tray icon does with the window.
    bool isShownNow() const override { return IsShown(); }
    bool isShownNormally() const override { return IsShown() && !IsIconized(); }
    void hideInTray() override { Hide(); }
    void closeWindow() override { Close(); }
    // For the tests: the frame has begun to go.
    bool isQuitting() const { return quitting; }

    // Audio mode box.
    void audio_mode_sel(wxCommandEvent& event);
    void audio_mode_sel_set(int mode);
    void audioModeInd(int mode);
    void sourceStateInd(int state);
    void leAudioStateInd(int state);
    void audioCodecInUseInd(int codec, int rssi, int rate);

    // Switches and broadcast entries.
    void preferLeaInd(int state);
    void broadcastModeInd(int state);
    void broadcastNameInd(const std::string& name);
    void ledEnabledInd(int enabled);
    void aptxLosslessEnabledInd(int enabled);
    void gattClientEnabledInd(int enabled);
    void broadcast_name_entry(wxEvent& event);
    void broadcast_key_entry(wxEvent& event);
    // "Share…", in broadcast mode only: the broadcast's QR code in a dialog
    // of its own, with the key the user typed into the key entry, if any.
    void shareBroadcast(wxCommandEvent& event);
    wxButton* shareButton = nullptr;
    wxWeakRef<wxDialog> shareDialog;
    wxTimer trayWaitTimer;  // startHidden's wait for a tray
    // Forgets the name and key the dongle holds as far as this window knows
    // (the next dongle gets both again) and empties the name entry. Cheap
    // when nothing changes: it runs once a second while no dongle is there.
    void resetBroadcastEntries();
    // Beside each entry: its length in bytes against its limit, or why it
    // cannot be sent.
    wxStaticText* broadcastNameCount = nullptr;
    wxStaticText* broadcastKeyCount = nullptr;

    // Recently used devices.
    void button_new_pairing();
    void button_clear_all();
    void OnContextMenu(wxContextMenuEvent& event);
    // The menu for the selected row, or none when no row is selected.
    std::unique_ptr<PopMenu> contextMenuForSelection();
    void pairedDevicesUpdateInd(const std::vector<std::string>& pairedDevices);

    // Detection and the version panel.
    void dongleFound(const DongleDetection& detection);
    // The vendor's latest version for the dongle of detection `detection`;
    // ignored unless that dongle is still the one connected.
    void latestVersionFound(std::uint64_t detection, const std::string& latestVersion);
    void dongleMissing();
    // No dongle to use: the one there is held by another program.
    void dongleInUse();
    // No dongle to use: the one there is on `path`, which this user may not open.
    void dongleNotPermitted(const std::string& path);
    void enable_settings_widgets(bool enable);

    // Firmware upgrade.
    void button_dfu(wxCommandEvent& event);
    // What button_dfu does with the file the user chose; says whether an
    // upgrade started.
    bool upgradeFrom(const wxString& chosenPath);
    void showUpgradeProblem(const wxString& why);
    void update_dfu_info(int state);

    // GUI-side state.
    std::string variant;
    std::string firmwareVersion;
    bool a2dpSink = false;
    bool dfuUndergoing = false;

    // Widgets by name.
    wxPanel* appPanel = nullptr;
    wxFlexGridSizer* appSizer = nullptr;
    LumvaraTaskBarIcon* windowIcon = nullptr;

    wxStaticBox* audioModeSb = nullptr;
    wxStaticBoxSizer* audioModeSbSizer = nullptr;
    wxPanel* audioModeUpperPanel = nullptr;
    wxPanel* audioModeLowerPanel = nullptr;
    wxRadioButton* audioModeHighQualityRadioButton = nullptr;
    wxRadioButton* audioModeGamingRadioButton = nullptr;
    wxRadioButton* audioModeBroadcastRadioButton = nullptr;
    wxStaticText* dongleStateText = nullptr;
    wxStaticText* leaStateText = nullptr;
    wxStaticText* codecInUseText = nullptr;

    wxStaticBox* windowSb = nullptr;
    wxButton* minimizeButton = nullptr;
    wxButton* quitButton = nullptr;

    wxPanel* broadcastAndPairedDevicePanel = nullptr;
    wxStaticBox* leBroadcastSb = nullptr;
    wxPanel* leBroadcastSwitchPanel = nullptr;
    wxPanel* leBroadcastEntryPanel = nullptr;
    wxStaticText* broadcastNameLabel = nullptr;
    wxSearchCtrl* broadcastNameEntry = nullptr;
    wxStaticText* broadcastKey = nullptr;
    wxTextCtrl* broadcastKeyEntry = nullptr;
    wxStaticBox* pairedDevicesSb = nullptr;
    wxButton* newPairingButton = nullptr;
    wxButton* clearAllButton = nullptr;
    wxListBox* pairedDeviceListbox = nullptr;

    wxStaticBox* aboutSb = nullptr;
    wxStaticBoxSizer* aboutSbSizer = nullptr;
    wxPanel* settingsPanel = nullptr;
    wxFlexGridSizer* settingsPanelSizer = nullptr;
    wxPanel* versionPanel = nullptr;
    wxBoxSizer* versionPanelSizer = nullptr;
    wxStaticBitmap* logoStaticBmp = nullptr;
    wxHyperlinkCtrl* thirdPartyLink = nullptr;
    wxHyperlinkCtrl* supportLink = nullptr;
    wxStaticText* versionInfo = nullptr;
    wxButton* dfuButton = nullptr;  // Windows only
    wxStaticText* dfuInfo = nullptr;
    wxHyperlinkCtrl* newFirmwareUrl = nullptr;
    wxTextCtrl* resetExplanationLabel = nullptr;

    // The seven switches.
    std::unique_ptr<ToggleSwitch> preferLea;
    std::unique_ptr<ToggleSwitch> publicBroadcast;
    std::unique_ptr<ToggleSwitch> broadcastHighQuality;
    std::unique_ptr<ToggleSwitch> broadcastEncrypt;
    std::unique_ptr<ToggleSwitch> led;
    std::unique_ptr<ToggleSwitch> aptxLossless;
    std::unique_ptr<ToggleSwitch> gattClient;

  protected:
#ifdef __WXGTK__
    wxStatusBar* OnCreateStatusBar(int number, long style, wxWindowID id,
                                   const wxString& name) override;
#endif

  private:
    void buildLayout();
    wxSizer* buildAudioModeBox();
    wxSizer* buildWindowBox();
    wxWindow* buildBroadcastAndDevicesColumn();
    wxSizer* buildLeBroadcastBox(wxWindow* column);
    wxSizer* buildPairedDevicesBox(wxWindow* column);
    wxSizer* buildSettingsBox();
    wxWindow* buildSettingsPanel(wxWindow* box);
    wxWindow* buildVersionPanel(wxWindow* box);
    void bindWindowShell();
    void unbindEntries();
    bool canHideToTray() const;
    void showNoDongle(const wxString& status);
    void showNewFirmwareLink(const wxString& label, const std::string& url);
    void relayoutVersionPanel();
    void relayoutAudioModeBox();
    // Shows `label` in one of the audio box's status texts; says whether the
    // box must be laid out again, which it must only when the text's size
    // for the sizers changed.
    bool setStatusText(wxStaticText& text, const wxString& label);
    void keepContentVisible();
    // Gives the reset note the height its text needs at its width; says
    // whether that changed.
    bool fitResetNote();
    void enableUpgradeLockedControls(bool enable);

    // A switch as the layout creates it, and what each one's click sends
    // (MainFrameSwitches.cpp).
    std::unique_ptr<ToggleSwitch> newSwitch(wxWindow* parent, const wxString& label,
                                            const wxString& tooltipSubject);
    void wireSwitches();

    // The broadcast entries. Each write of the name or key is a write to the
    // dongle's settings, so an unchanged entry is not sent again: the name
    // last reported or sent, and the key last sent to this dongle (kept only
    // to compare with, never logged).
    static constexpr std::size_t MAX_BROADCAST_NAME_BYTES = DongleControl::MAX_BROADCAST_NAME_BYTES;
    static constexpr std::size_t MAX_BROADCAST_KEY_BYTES = DongleControl::MAX_BROADCAST_KEY_BYTES;
    wxStaticText* newByteCountLabel(wxWindow* parent, std::size_t maxBytes);
    void broadcastNameEdited(wxCommandEvent& event);
    void broadcastKeyEdited(wxCommandEvent& event);
    std::optional<std::string> lastBroadcastName;
    std::optional<std::string> lastBroadcastKey;
    // What each entry held after its last edit, to tell an edit's new text
    // from the text that was there.
    std::string shownBroadcastName;
    std::string shownBroadcastKey;

    VeskCommands& commands;
    const MainFrameResources resources;
    const VendorEndpoints vendor;
    UpgradeThreadSlot* const upgrades;
    // The detection of the dongle connected now, 0 while there is none.
    std::uint64_t connectedDetection = 0;
    std::vector<wxString> sourceStateStr;
    std::vector<wxString> leaStateStr;
    bool quitting = false;
};

}  // namespace lumvara
