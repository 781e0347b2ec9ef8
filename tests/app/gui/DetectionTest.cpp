/*
 * Checks what the main window shows and enables as a dongle is found, goes away, is held by
 * another program or may not be opened. The first group of tests calls the frame directly: a
 * detection comes with a number, and the answer about the latest firmware must carry the same
 * number to count. The second group goes through the delegate, whose work lands in a queue that
 * the test empties by hand in place of the GUI thread. The answer about the latest version arrives
 * there from another thread, so those tests wait until it is queued before they run anything.
 */
#include <wx/button.h>
#include <wx/hyperlink.h>
#include <wx/listbox.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/srchctrl.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/statusbr.h>

#include <deque>
#include <functional>
#include <mutex>

#include "app/GuiPoster.hpp"
#include "app/VeskSmDelegate.hpp"
#include "tests/app/gui/GuiFixture.hpp"
#include "tests/support/Eventually.hpp"

namespace lumvara {

namespace {

// The port is the same for every detection, so tests tell detections apart by `number`.
DongleDetection detection(const std::string& version, std::uint64_t number = 1) {
    return {"ttyACM0", dongleFirmwareFrom(version), number};
}

class DetectionTest : public GuiFixture {
  protected:
    // A dongle found, and the vendor's answer for it.
    void found(const std::string& version, const std::string& latest) {
        // Each call takes a fresh number and gives the answer the same one, since an answer with
        // another number is ignored.
        frame->dongleFound(detection(version, ++detections));
        frame->latestVersionFound(detections, latest);
    }
    std::uint64_t detections = 0;
    wxString status() const { return frame->GetStatusBar()->GetStatusText(); }
    // This is not the opposite of controlsDisabled(): with sink firmware one box is disabled and
    // the two panels are enabled, and both functions return false.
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
    // The box for the window's own settings needs no dongle and stays usable.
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
    // 1.2.10 is newer than 1.2.3 because the parts compare as numbers; compared as text it would
    // come first. An empty answer leaves the plain firmware text, while "Unable", which is no
    // version, leads to a link to the product page instead of a download.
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
        // Puts the panel back to text without link, so that no case passes on what the case before
        // it left shown.
        frame->versionPanelSizer->Hide(frame->newFirmwareUrl);
        frame->versionPanelSizer->Show(frame->dfuInfo);
        found("1.2.3", c.latest);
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
    found("1.2.3", "1.3");
    EXPECT_FALSE(frame->dfuInfo->IsShown());
}

TEST_F(DetectionTest, UpToDateDongleTakesAwayALinkLeftFromAnEarlierOne) {
    // Leaves the link from 1.0 to 2.0 on screen, which the second dongle has to take away.
    found("1.0", "2.0");
    frame->dongleMissing();
    found("2.0", "2.0");
    EXPECT_FALSE(frame->newFirmwareUrl->IsShown());
    EXPECT_TRUE(frame->dfuInfo->IsShown());
    EXPECT_EQ(frame->dfuInfo->GetLabel(), "Firmware 2.0");
}

TEST_F(DetectionTest, DownloadLinkCannotLeaveItsFileName) {
    // The slashes, the question mark and the hash are percent-encoded, so the whole answer stays
    // within one path segment and starts no query or fragment.
    found("1.2.3", "2.0/../../x?y#z");
    EXPECT_EQ(frame->newFirmwareUrl->GetURL(),
              "https://vendor.test/support/QNV208_2.0%2F..%2F..%2Fx%3Fy%23z.zip");
}

TEST_F(DetectionTest, FoundDongleShowsItsPortAndEnablesTheControls) {
    frame->enable_settings_widgets(false);
    // The trailing letter is split off: "1.0.3b" becomes version 1.0.3 and variant "b". Without
    // the letter it equals the latest version.
    found("1.0.3b", "1.0.3");
    EXPECT_EQ(status(), "Use Tarnwick dongle on  ttyACM0");
    EXPECT_EQ(frame->variant, "b");
    EXPECT_EQ(frame->firmwareVersion, "1.0.3");
    EXPECT_FALSE(frame->a2dpSink);
    EXPECT_TRUE(controlsEnabled());
}

TEST_F(DetectionTest, SinkFirmwareKeepsTheAudioModeBoxDisabled) {
    frame->enable_settings_widgets(false);
    // The "AS" prefix marks sink firmware, which has no audio modes to choose from.
    found("AS1.0.2", "AS1.0.2");
    EXPECT_TRUE(frame->a2dpSink);
    EXPECT_FALSE(frame->audioModeSb->IsEnabled());
    EXPECT_TRUE(frame->broadcastAndPairedDevicePanel->IsEnabled());
    EXPECT_TRUE(frame->settingsPanel->IsEnabled());
}

// Nothing on screen may describe a dongle that is not there.
TEST_F(DetectionTest, MissingHeldOrForbiddenDongleLeavesNothingOfTheLastOneOnScreen) {
    struct Case {
        std::function<void(MainFrame&)> noDongle;
        std::string statusText;
    };
    for (const Case& c : std::vector<Case>{
             {[](MainFrame& f) { f.dongleMissing(); }, "Please insert your Tarnwick dongle"},
             {[](MainFrame& f) { f.dongleInUse(); },
              "Your Tarnwick dongle is in use by another program"},
             {[](MainFrame& f) { f.dongleNotPermitted("/dev/ttyACM0"); },
              "Lumvara may not open your Tarnwick dongle (/dev/ttyACM0): see Permissions in "
              "the README"},
         }) {
        const auto noDongle = [&] { c.noDongle(*frame); };
        SCOPED_TRACE(c.statusText);
        // "Unable" brings up the link, and the indications below fill the list, the labels and the
        // name. Each check after noDongle() so has something that must have gone.
        found("1.2.3", "Unable");
        frame->pairedDevicesUpdateInd({"A", "B"});
        frame->sourceStateInd(6);
        frame->leAudioStateInd(5);
        frame->audioCodecInUseInd(6, 0xC4, 600);
        frame->broadcastNameInd("Studio");
        noDongle();
        EXPECT_EQ(status(), c.statusText);
        EXPECT_EQ(frame->pairedDeviceListbox->GetCount(), 0u);
        EXPECT_FALSE(frame->dfuInfo->IsShown());
        EXPECT_FALSE(frame->newFirmwareUrl->IsShown());
        for (wxStaticText* text :
             {frame->dongleStateText, frame->leaStateText, frame->codecInUseText})
            EXPECT_EQ(text->GetLabel(), wxString::FromUTF8("\u2013"));
        EXPECT_EQ(frame->broadcastNameEntry->GetValue(), "");
        EXPECT_TRUE(controlsDisabled());
        // Again a second later: the same state.
        noDongle();
        EXPECT_TRUE(controlsDisabled());
        EXPECT_TRUE(frame->windowSb->IsEnabled());
    }
}

TEST_F(DetectionTest, VersionPanelTellsTheFirmwareUntilTheVendorAnswers) {
    // No answer has come yet, so the text reads "Current firmware:"; an answer that is not newer
    // turns it into "Firmware 1.2.3". The number 7 leaves room for an earlier detection below.
    frame->dongleFound(detection("1.2.3", 7));
    EXPECT_TRUE(frame->dfuInfo->IsShown());
    EXPECT_EQ(frame->dfuInfo->GetLabel(), "Current firmware: 1.2.3");
    EXPECT_FALSE(frame->newFirmwareUrl->IsShown());

    // An answer for an earlier dongle changes nothing.
    frame->latestVersionFound(6, "9.9");
    EXPECT_EQ(frame->dfuInfo->GetLabel(), "Current firmware: 1.2.3");
    EXPECT_FALSE(frame->newFirmwareUrl->IsShown());

    // Nor does one that comes after the dongle went.
    frame->dongleMissing();
    // The number is that of the last detection, so comparing numbers is not enough: the dongle
    // must also still be there.
    frame->latestVersionFound(7, "9.9");
    EXPECT_FALSE(frame->newFirmwareUrl->IsShown());
    EXPECT_FALSE(frame->dfuInfo->IsShown());
}

TEST_F(DetectionTest, WhileAnUpgradeRunsOnlyTheStatusAndTheStoredCopiesChange) {
    frame->enable_settings_widgets(false);
    // Set before the dongle is found. Otherwise 2.0 would bring up the link and the detection
    // would enable the controls.
    frame->dfuUndergoing = true;
    found("1.0.3b", "2.0");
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
    // Answers at once, so the stop token is not needed. The call comes from the query thread while
    // the test reads the list, hence the lock.
    std::string latestVersion(bool sinkFirmware, std::stop_token) override {
        std::lock_guard guard(lock);
        askedForSink.push_back(sinkFirmware);
        return latest;
    }
    // Returns a copy made under the lock, which the test can compare while the query thread goes
    // on.
    std::vector<bool> asked() {
        std::lock_guard guard(lock);
        return askedForSink;
    }

  private:
    std::mutex lock;
    const std::string latest;
    std::vector<bool> askedForSink;
};

class DelegateTest : public GuiFixture {
  protected:
    // The GUI thread's queue; the query thread posts to it too.
    void post(std::function<void()> work) {
        std::lock_guard guard(lock);
        posted.push_back(std::move(work));
    }
    std::size_t pending() {
        std::lock_guard guard(lock);
        return posted.size();
    }
    void runPosted() {
        for (;;) {
            std::function<void()> work;
            {
                // The lock covers only taking the work out. Work that posts more would otherwise
                // lock the same mutex twice on one thread. What is posted meanwhile runs too, as
                // the loop ends only at an empty queue.
                std::lock_guard guard(lock);
                if (posted.empty()) return;
                work = std::move(posted.front());
                posted.pop_front();
            }
            work();
        }
    }
    FixedLatestVersion vendor{"AS1.0.4"};
    std::mutex lock;
    std::deque<std::function<void()>> posted;
    // Declared last and so destroyed first, while the vendor, the mutex and the queue that it
    // works with still exist.
    VeskSmDelegate delegate{[this](std::function<void()> work) { post(std::move(work)); }, vendor};
};

TEST_F(DelegateTest, DetectionChangesTheWindowAtOnceAndTheVersionPanelWhenTheVendorAnswers) {
    delegate.deviceDetected(true, "ttyUSB3", "AS1.0.2");
    EXPECT_EQ(frame->firmwareVersion, "");  // nothing before the GUI thread runs it
    // One entry is the detection and the other the vendor's answer, which comes from the query
    // thread at its own time. Running the queue earlier could miss the answer.
    ASSERT_TRUE(eventually([&] { return pending() == 2; }));
    // Asked once, and for sink firmware, as the version starts with "AS".
    EXPECT_EQ(vendor.asked(), std::vector<bool>{true});
    runPosted();
    EXPECT_EQ(frame->firmwareVersion, "AS1.0.2");
    EXPECT_TRUE(frame->a2dpSink);
    EXPECT_EQ(frame->GetStatusBar()->GetStatusText(), "Use Tarnwick dongle on  ttyUSB3");
    EXPECT_TRUE(frame->newFirmwareUrl->IsShown());
    EXPECT_EQ(frame->newFirmwareUrl->GetLabel(), "New Firmware is available AS1.0.2 -> AS1.0.4");

    delegate.deviceDetected(false, std::nullopt, std::nullopt);
    runPosted();
    EXPECT_EQ(frame->GetStatusBar()->GetStatusText(), "Please insert your Tarnwick dongle");
    delegate.dongleInUse("ttyUSB3");
    runPosted();
    EXPECT_EQ(frame->GetStatusBar()->GetStatusText(),
              "Your Tarnwick dongle is in use by another program");
    // In English the window says what the bus and the command line say.
    delegate.dongleNotPermitted("/dev/ttyACM0");
    runPosted();
    EXPECT_EQ(frame->GetStatusBar()->GetStatusText(), notPermittedProblem("/dev/ttyACM0"));
}

TEST_F(DelegateTest, CallsThatComeDueAfterTheFrameIsGoneAreDropped) {
    delegate.deviceDetected(true, "ttyUSB3", "1.0.3");
    // Both pieces of work have to be queued before the frame is detached, or the test would not
    // show that work already waiting is dropped.
    ASSERT_TRUE(eventually([&] { return pending() == 2; }));
    // Detaching takes the frame from the poster but does not destroy it, so its fields can still
    // be checked below.
    gui_poster::detachFrame(*frame);
    runPosted();
    delegate.sourceStateInd(4);
    delegate.pairedDevicesUpdateInd({"A"});
    EXPECT_EQ(frame->firmwareVersion, "");
    EXPECT_EQ(frame->pairedDeviceListbox->GetCount(), 0u);
    // Attaches the frame again, as it was when the test began.
    gui_poster::attachFrame(*frame);
}

}  // namespace

}  // namespace lumvara
