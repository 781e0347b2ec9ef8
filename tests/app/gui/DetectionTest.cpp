#include <wx/button.h>
#include <wx/hyperlink.h>
#include <wx/listbox.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/statusbr.h>

#include <deque>
#include <functional>

#include "app/VeskSmDelegate.hpp"
#include "tests/app/gui/GuiFixture.hpp"

namespace {

DongleDetection detection(const std::string& version, const std::string& latest) {
    return {"ttyACM0", dongleFirmwareFrom(version), latest};
}

class DetectionTest : public GuiFixture {
  protected:
    wxString status() const { return frame->GetStatusBar()->GetStatusText(); }
    bool controlsEnabled() const {
        return frame->audioModeSb->IsEnabled() &&
               frame->broadcastAndPairedDevicePanel->IsEnabled() &&
               frame->settingsPanel->IsEnabled();
    }
    bool controlsDisabled() const {
        return !frame->audioModeSb->IsEnabled() &&
               !frame->broadcastAndPairedDevicePanel->IsEnabled() &&
               !frame->settingsPanel->IsEnabled();
    }
};

TEST_F(DetectionTest, StartsWithControlsDisabledAndAnEmptyVersionPanel) {
    frame->enable_settings_widgets(false);
    EXPECT_TRUE(controlsDisabled());
    EXPECT_TRUE(frame->windowSb->IsEnabled());
    EXPECT_EQ(status(), "Initializing");
    EXPECT_TRUE(frame->dfuInfo->IsShown());
    EXPECT_EQ(frame->dfuInfo->GetLabel(), "");
    EXPECT_FALSE(frame->newFirmwareUrl->IsShown());
    EXPECT_EQ(frame->dfuButton, nullptr);  // the upgrade is for Windows only
}

TEST_F(DetectionTest, VersionPanelOffersNewerFirmwareComparedAsVersions) {
    struct Case {
        const char* latest;
        bool linkShown;
        const char* linkLabel;
        const char* linkUrl;
    };
    const Case cases[] = {
        {"1.2.4", true, "New Firmware is available 1.2.3 -> 1.2.4",
         "https://vendor.test/support/QNV208_1.2.4.zip"},
        {"1.2.10", true, "New Firmware is available 1.2.3 -> 1.2.10",
         "https://vendor.test/support/QNV208_1.2.10.zip"},
        {"1.2.3", false, "", ""},
        {"1.2.2", false, "", ""},
        {"", false, "", ""},
        {"Unable", true, "Current firmware: 1.2.3, check the latest.",
         "https://vendor.test/Dongle/QNV208.html"},
    };
    for (const Case& c : cases) {
        frame->versionPanelSizer->Hide(frame->newFirmwareUrl);
        frame->versionPanelSizer->Show(frame->dfuInfo);
        frame->dongleFound(detection("1.2.3", c.latest));
        EXPECT_EQ(frame->newFirmwareUrl->IsShown(), c.linkShown) << c.latest;
        if (c.linkShown) {
            EXPECT_EQ(frame->newFirmwareUrl->GetLabel(), c.linkLabel);
            EXPECT_EQ(frame->newFirmwareUrl->GetURL(), c.linkUrl);
        } else {
            EXPECT_TRUE(frame->dfuInfo->IsShown());
            EXPECT_EQ(frame->dfuInfo->GetLabel(), "Firmware 1.2.3") << c.latest;
        }
    }
    // Only a newer version hides the firmware text.
    frame->dongleFound(detection("1.2.3", "1.3"));
    EXPECT_FALSE(frame->dfuInfo->IsShown());
}

TEST_F(DetectionTest, UpToDateDongleTakesAwayALinkLeftFromAnEarlierOne) {
    frame->dongleFound(detection("1.0", "2.0"));
    frame->dongleMissing();
    frame->dongleFound(detection("2.0", "2.0"));
    EXPECT_FALSE(frame->newFirmwareUrl->IsShown());
    EXPECT_TRUE(frame->dfuInfo->IsShown());
    EXPECT_EQ(frame->dfuInfo->GetLabel(), "Firmware 2.0");
}

TEST_F(DetectionTest, DownloadLinkCannotLeaveItsFileName) {
    frame->dongleFound(detection("1.2.3", "2.0/../../x?y#z"));
    EXPECT_EQ(frame->newFirmwareUrl->GetURL(),
              "https://vendor.test/support/QNV208_2.0%2F..%2F..%2Fx%3Fy%23z.zip");
}

TEST_F(DetectionTest, FoundDongleShowsItsPortAndEnablesTheControls) {
    frame->enable_settings_widgets(false);
    frame->dongleFound(detection("1.0.3b", "1.0.3"));
    EXPECT_EQ(status(), "Use Tarnwick dongle on  ttyACM0");
    EXPECT_EQ(frame->variant, "b");
    EXPECT_EQ(frame->firmwareVersion, "1.0.3");
    EXPECT_FALSE(frame->a2dpSink);
    EXPECT_TRUE(controlsEnabled());
}

TEST_F(DetectionTest, SinkFirmwareKeepsTheAudioModeBoxDisabled) {
    frame->enable_settings_widgets(false);
    frame->dongleFound(detection("AS1.0.2", "AS1.0.2"));
    EXPECT_TRUE(frame->a2dpSink);
    EXPECT_FALSE(frame->audioModeSb->IsEnabled());
    EXPECT_TRUE(frame->broadcastAndPairedDevicePanel->IsEnabled());
    EXPECT_TRUE(frame->settingsPanel->IsEnabled());
}

TEST_F(DetectionTest, MissingDongleClearsTheListAndTheFirmwareTextButKeepsTheLink) {
    frame->dongleFound(detection("1.2.3", "Unable"));
    frame->pairedDevicesUpdateInd({"A", "B"});
    frame->dongleMissing();
    EXPECT_EQ(status(), "Please insert your Tarnwick dongle");
    EXPECT_EQ(frame->pairedDeviceListbox->GetCount(), 0u);
    EXPECT_FALSE(frame->dfuInfo->IsShown());
    EXPECT_TRUE(frame->newFirmwareUrl->IsShown());
    EXPECT_TRUE(controlsDisabled());
    // Again a second later: the same state.
    frame->dongleMissing();
    EXPECT_TRUE(controlsDisabled());
    EXPECT_TRUE(frame->windowSb->IsEnabled());
}

TEST_F(DetectionTest, WhileAnUpgradeRunsOnlyTheStatusAndTheStoredCopiesChange) {
    frame->enable_settings_widgets(false);
    frame->dfuUndergoing = true;
    frame->dongleFound(detection("1.0.3b", "2.0"));
    EXPECT_EQ(status(), "Use Tarnwick dongle on  ttyACM0");
    EXPECT_EQ(frame->firmwareVersion, "1.0.3");
    EXPECT_FALSE(frame->newFirmwareUrl->IsShown());
    EXPECT_EQ(frame->dfuInfo->GetLabel(), "");
    EXPECT_TRUE(controlsDisabled());
}

// Detection through the observer, as the link thread calls it.
class FixedLatestVersion : public LatestVersionQuery {
  public:
    explicit FixedLatestVersion(std::string latest) : latest(std::move(latest)) {}
    std::string latestVersion(bool sinkFirmware) override {
        askedForSink.push_back(sinkFirmware);
        return latest;
    }
    std::string latest;
    std::vector<bool> askedForSink;
};

class DelegateTest : public GuiFixture {
  protected:
    void runPosted() {
        while (!posted.empty()) {
            auto work = std::move(posted.front());
            posted.pop_front();
            work();
        }
    }
    FixedLatestVersion vendor{"1.0.4"};
    std::deque<std::function<void()>> posted;
    bool frameAlive = true;
    VeskSmDelegate delegate{
        [this] { return frameAlive ? frame : nullptr; },
        [this](std::function<void()> work) { posted.push_back(std::move(work)); }, vendor};
};

TEST_F(DelegateTest, DetectionQueriesTheVendorThenChangesTheWindowInOnePostedCall) {
    delegate.deviceDetected(true, "ttyUSB3", "AS1.0.2");
    EXPECT_EQ(vendor.askedForSink, std::vector<bool>{true});
    EXPECT_EQ(frame->firmwareVersion, "");  // nothing before the GUI thread runs it
    ASSERT_EQ(posted.size(), 1u);
    runPosted();
    EXPECT_EQ(frame->firmwareVersion, "AS1.0.2");
    EXPECT_TRUE(frame->a2dpSink);
    EXPECT_EQ(frame->GetStatusBar()->GetStatusText(), "Use Tarnwick dongle on  ttyUSB3");

    delegate.deviceDetected(false, std::nullopt, std::nullopt);
    runPosted();
    EXPECT_EQ(frame->GetStatusBar()->GetStatusText(), "Please insert your Tarnwick dongle");
}

TEST_F(DelegateTest, CallsThatComeDueAfterTheFrameIsGoneAreDropped) {
    delegate.deviceDetected(true, "ttyUSB3", "1.0.3");
    frameAlive = false;
    runPosted();
    delegate.sourceStateInd(4);
    delegate.pairedDevicesUpdateInd({"A"});
    EXPECT_EQ(frame->firmwareVersion, "");
    EXPECT_EQ(frame->pairedDeviceListbox->GetCount(), 0u);
}

}  // namespace
