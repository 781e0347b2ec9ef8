// The firmware upgrade: choosing the image, starting the upgrade thread and
// showing its reports in the version panel. While an upgrade runs, the
// controls stay locked whatever the dongle's coming and going would do.

#include <wx/button.h>
#include <wx/filedlg.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/hyperlink.h>
#include <wx/intl.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include "app/GuiPoster.hpp"
#include "app/MainFrame.hpp"
#include "app/ShownText.hpp"
#include "dfu/FirmwareFile.hpp"
#include "dfu/UpgradeThreadSlot.hpp"
#include "protocol/VeskLog.hpp"

namespace lumvara {

void MainFrame::button_dfu(wxCommandEvent&) {
    wxFileDialog dialog(this, _("Open Firmware file"), wxEmptyString, wxEmptyString,
                        "Bin files (*.bin)|*.bin", wxFD_OPEN | wxFD_FILE_MUST_EXIST);
    if (dialog.ShowModal() != wxID_OK) return;
    upgradeFrom(dialog.GetPath());
}

bool MainFrame::upgradeFrom(const wxString& chosenPath) {
    if (!upgrades || chosenPath.empty()) return false;
    // The upgrade library may look for its own files in the working directory.
    wxSetWorkingDirectory(resources.appPath);
    const std::string firmwareFile = firmwareFileFor(chosenPath.utf8_string(), variant);
    if (!wxFileName::FileExists(wxString::FromUTF8(firmwareFile))) {
        // TRANSLATORS: %s is the dongle's firmware variant, a letter such as "b".
        showUpgradeProblem(
            wxString::Format(_("This file is not firmware for this dongle (variant %s)"),
                             variant.empty() ? _("none") : shownText(variant)));
        return false;
    }

    // Runs on the upgrade thread: it only hands the value on, in order.
    auto postReport = [](int state) {
        gui_poster::postToFrame([state](MainFrame& frame) { frame.update_dfu_info(state); });
    };
    return upgrades->start({resources.appPath.utf8_string(), firmwareFile}, std::move(postReport));
}

// Why an upgrade could not start, where its progress would have been shown;
// the dongle and the controls are as they were.
void MainFrame::showUpgradeProblem(const wxString& why) {
    veskLog({"MainFrame: ", why.utf8_string()});
    dfuInfo->SetLabelText(why);
    versionPanelSizer->Show(dfuInfo);
    relayoutVersionPanel();
}

void MainFrame::update_dfu_info(int state) {
    if (state == VeskDfuThread::DFU_STATE_NO_LIBRARY) {
        showUpgradeProblem(_("The firmware upgrade needs HidDfu.dll beside lumvara.exe"));
    } else if (state == VeskDfuThread::DFU_STATE_DONE) {
        enableUpgradeLockedControls(true);
        dfuInfo->SetLabelText(_("Firmware") + " " + shownText(firmwareVersion));
        dfuUndergoing = false;
    } else if (state > VeskDfuThread::DFU_STATE_DONE) {
        // The dongle's firmware is in an unknown state: only the window
        // buttons come back, for the rest of the run or a later success.
        dfuInfo->SetLabel(_("Upgrade error"));
        windowSb->Enable();
        dfuUndergoing = true;
    } else {
        versionPanelSizer->Hide(newFirmwareUrl);
        versionPanelSizer->Show(dfuInfo);
        dfuInfo->SetLabel(wxString::Format("%s %d%%", _("Upgrade progress"), state));
        if (!dfuUndergoing) {
            enableUpgradeLockedControls(false);
            dfuUndergoing = true;
        }
    }
    relayoutVersionPanel();
}

void MainFrame::enableUpgradeLockedControls(bool enable) {
    if (dfuButton) dfuButton->Enable(enable);
    audioModeSb->Enable(enable);
    windowSb->Enable(enable);
    broadcastAndPairedDevicePanel->Enable(enable);
    settingsPanel->Enable(enable);
}

}  // namespace lumvara
