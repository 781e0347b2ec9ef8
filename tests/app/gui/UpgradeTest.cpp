/*
 * Tests how the main frame shows and locks itself during a firmware upgrade. Some tests feed
 * update_dfu_info() directly: 0 to 100 is progress in percent, 101 is done and 104 is an error.
 * Others call upgradeFrom(), which runs the scripted library on the slot's thread; its reports
 * come back through gui_poster and take effect when the GUI thread handles its events. Such tests
 * therefore call finishUpgrade() before they look at the final state. The last part answers the
 * real file dialog through a modal hook.
 */
#include <wx/button.h>
#include <wx/filedlg.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/hyperlink.h>
#include <wx/modalhook.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/statusbr.h>

#include <fstream>
#include <functional>

#include "app/GuiPoster.hpp"
#include "dfu/UpgradeThreadSlot.hpp"
#include "tests/app/gui/GuiFixture.hpp"
#include "tests/support/ScriptedHidDfu.hpp"
#include "tests/support/TemporaryDirectory.hpp"

namespace lumvara {

namespace {

// A frame with the upgrade button, over a scripted upgrade library, after a
// dongle with firmware 1.2.3b and newer firmware on offer has been found.
class UpgradeTest : public GuiFixture {
  protected:
    // The script has to be complete here, since the library takes it over before the slot is built
    // from the library's factory and pacing.
    explicit UpgradeTest(HidDfuScript script = {})
        : library(std::move(script)), slot(library.factory(), library.pacing()) {}

    void SetUp() override {
        // Set before the base SetUp, which builds the frame: the frame gets its upgrade button
        // from this slot.
        upgrades = &slot;
        GuiFixture::SetUp();
        gui_poster::open(*wxTheApp);
        frame->dongleFound({"ttyACM0", dongleFirmwareFrom("1.2.3b"), 1});
        frame->latestVersionFound(1, "1.2.4");
    }
    void TearDown() override {
        // The order matters: the thread ends first, then its last reports run while the poster is
        // open and the fixture is still up, and only then does the poster close.
        slot.waitForEnd();
        settle();
        gui_poster::close();
        GuiFixture::TearDown();
    }

    // Runs the posted reports until the upgrade thread has ended and none is left.
    void finishUpgrade() {
        // Settling before the thread has ended could miss the reports it posts last.
        slot.waitForEnd();
        settle();
    }

    // Which parts of the window accept input. The window box is kept apart from the controls
    // because an error during an upgrade frees it while the controls stay locked.
    struct Locks {
        bool controls;
        bool windowBox;
        bool upgradeButton;
        bool operator==(const Locks&) const = default;
    };
    Locks enabled() const {
        const bool controls = frame->audioModeSb->IsEnabled() &&
                              frame->broadcastAndPairedDevicePanel->IsEnabled() &&
                              frame->settingsPanel->IsEnabled();
        // "All enabled" and "any enabled" are equal only when the three areas agree. With one of
        // them enabled alone, controls is false and anyControl is true, and the check fails.
        const bool anyControl = frame->audioModeSb->IsEnabled() ||
                                frame->broadcastAndPairedDevicePanel->IsEnabled() ||
                                frame->settingsPanel->IsEnabled();
        EXPECT_EQ(controls, anyControl) << "the three areas are locked together";
        EXPECT_EQ(frame->windowSb->IsEnabled(), frame->minimizeButton->IsEnabled());
        EXPECT_EQ(frame->windowSb->IsEnabled(), frame->quitButton->IsEnabled());
        return {controls, frame->windowSb->IsEnabled(), frame->dfuButton->IsEnabled()};
    }

    // Declared before the slot, whose constructor uses it, and so destroyed after it.
    ScriptedHidDfu library;
    UpgradeThreadSlot slot;
};

// Reports applied one after the other, from a dongle just found.
struct ReportRun {
    // Becomes part of the test's name, so it must be unique and made of letters, digits or
    // underscores.
    const char* name;
    std::vector<int> reports;
    const char* dfuInfo;
    // Expected for the three control areas and for the upgrade button alike.
    bool controls;
    bool windowBox;
    bool undergoing;
};

class UpgradeReports : public UpgradeTest, public testing::WithParamInterface<ReportRun> {};

TEST_P(UpgradeReports, FollowTheUpgradeStates) {
    const ReportRun& run = GetParam();
    for (int state : run.reports)
        frame->update_dfu_info(state);
    EXPECT_EQ(frame->dfuInfo->GetLabel(), run.dfuInfo);
    // The first and third values are the same on purpose: the upgrade button is locked and freed
    // together with the controls.
    EXPECT_EQ(enabled(), (Locks{run.controls, run.windowBox, run.controls}));
    EXPECT_EQ(frame->dfuUndergoing, run.undergoing);
    // Progress shows its text in place of the link; done and error leave that as it is.
    const bool progressSeen =
        std::any_of(run.reports.begin(), run.reports.end(), [](int state) { return state <= 100; });
    EXPECT_EQ(frame->dfuInfo->IsShown(), progressSeen);
    EXPECT_EQ(frame->newFirmwareUrl->IsShown(), !progressSeen);
}

// The rows show that the order of reports counts. In {10, 104} the 10 locks everything and the
// error frees just the window box. In {104} nothing was locked, so the controls stay enabled, yet
// the upgrade counts as undergoing. A 20 after either error changes the text but locks nothing
// more. Only the rows with 101 end with dfuUndergoing cleared.
INSTANTIATE_TEST_SUITE_P(
    StateTable, UpgradeReports,
    testing::Values(
        ReportRun{"Progress", {0, 42}, "Upgrade progress 42%", false, false, true},
        ReportRun{"Done", {0, 42, 100, 101}, "Firmware 1.2.3", true, true, false},
        ReportRun{"ErrorWhileRunning", {10, 104}, "Upgrade error", false, true, true},
        ReportRun{"ErrorAtOnce", {104}, "Upgrade error", true, true, true},
        ReportRun{"ProgressAfterError", {10, 104, 20}, "Upgrade progress 20%", false, true, true},
        ReportRun{"ProgressAfterEarlyError", {104, 20}, "Upgrade progress 20%", true, true, true},
        ReportRun{"DoneAfterError", {10, 104, 101}, "Firmware 1.2.3", true, true, false}),
    [](const testing::TestParamInfo<ReportRun>& info) { return info.param.name; });

TEST_F(UpgradeTest, TheButtonSitsBetweenVersionAndFirmwareTextAndFollowsTheDongle) {
    ASSERT_NE(frame->dfuButton, nullptr);
    EXPECT_EQ(frame->dfuButton->GetLabel(), "Device Firmware Upgrade");
    // Positions count from zero and include spacers and hidden items, so an item added ahead of
    // versionInfo shifts all three.
    const wxSizerItemList& items = frame->versionPanelSizer->GetChildren();
    const auto at = [&](size_t index) { return (*std::next(items.begin(), index))->GetWindow(); };
    EXPECT_EQ(at(4), frame->versionInfo);
    EXPECT_EQ(at(5), frame->dfuButton);
    EXPECT_EQ(at(6), frame->dfuInfo);
    frame->dongleMissing();
    EXPECT_FALSE(frame->dfuButton->IsEnabled());
    frame->dongleFound({"ttyACM0", dongleFirmwareFrom("1.2.3b"), 1});
    EXPECT_TRUE(frame->dfuButton->IsEnabled());
}

TEST_F(UpgradeTest, TheDongleComingAndGoingLeavesARunningUpgradeLocked) {
    frame->update_dfu_info(42);
    frame->dongleMissing();
    EXPECT_EQ(frame->GetStatusBar()->GetStatusText(), "Please insert your Tarnwick dongle");
    EXPECT_FALSE(frame->dfuInfo->IsShown());  // until the next report
    // The new version is stored although the upgrade keeps the window locked: 1.2.5b shows up as
    // "Firmware 1.2.5" once 101 arrives.
    frame->dongleFound({"ttyACM1", dongleFirmwareFrom("1.2.5b"), 1});
    EXPECT_EQ(frame->GetStatusBar()->GetStatusText(), "Use Tarnwick dongle on  ttyACM1");
    EXPECT_FALSE(frame->newFirmwareUrl->IsShown());
    EXPECT_EQ(enabled(), (Locks{false, false, false}));
    frame->update_dfu_info(43);
    EXPECT_TRUE(frame->dfuInfo->IsShown());
    EXPECT_EQ(frame->dfuInfo->GetLabel(), "Upgrade progress 43%");
    // Done shows the version detection stored last.
    frame->update_dfu_info(101);
    EXPECT_EQ(frame->dfuInfo->GetLabel(), "Firmware 1.2.5");
}

TEST_F(UpgradeTest, AfterAFailedUpgradeADongleFoundChangesOnlyTheStatus) {
    // Progress and then an error leave the controls locked and dfuUndergoing set, so the dongle
    // found next does not reset the firmware text or the locks.
    frame->update_dfu_info(10);
    frame->update_dfu_info(104);
    frame->dongleMissing();
    frame->dongleFound({"ttyACM1", dongleFirmwareFrom("1.2.3b"), 1});
    EXPECT_EQ(frame->GetStatusBar()->GetStatusText(), "Use Tarnwick dongle on  ttyACM1");
    EXPECT_EQ(enabled(), (Locks{false, true, false}));
    EXPECT_EQ(frame->dfuInfo->GetLabel(), "Upgrade error");
    EXPECT_FALSE(frame->newFirmwareUrl->IsShown());
}

TEST_F(UpgradeTest, DoneEnablesTheAudioModeBoxEvenForSinkFirmware) {
    frame->dongleFound({"ttyACM0", dongleFirmwareFrom("AS1.2.3b"), 1});
    // Makes sure the box is disabled because of the sink firmware before any report, or the last
    // check would prove nothing.
    ASSERT_TRUE(frame->a2dpSink);
    ASSERT_FALSE(frame->audioModeSb->IsEnabled());
    frame->update_dfu_info(0);
    frame->update_dfu_info(101);
    EXPECT_TRUE(frame->audioModeSb->IsEnabled());
}

// The chosen file names the directory and the version; the image sent is
// that version's file for the dongle's variant, "b" here.
class UpgradeFromFile : public UpgradeTest {
  protected:
    explicit UpgradeFromFile(HidDfuScript script = {.progress = {0, 50, 100}})
        : UpgradeTest(std::move(script)) {
        // The temporary stream is closed at the end of this statement, so the image is complete on
        // disk before a test runs. No other variant or version has a file.
        std::ofstream(images.path / "1.2.4b.bin") << "image";
    }
    wxString chosen(const char* name) const {
        return wxString::FromUTF8((images.path / name).string());
    }
    // The entry the scripted library records for an upgrade with this image.
    std::string sent(const char* name) const { return "upgrade " + (images.path / name).string(); }

    TemporaryDirectory images;
};

TEST_F(UpgradeFromFile, SendsTheVariantsImageAndShowsItsReportsInOrder) {
    // 1.2.4a.bin does not exist. Its directory and version are kept and the dongle's variant put
    // in, which gives 1.2.4b.bin.
    ASSERT_TRUE(frame->upgradeFrom(chosen("1.2.4a.bin")));
    finishUpgrade();
    const auto calls = library.calls();
    EXPECT_EQ(calls.at(0), std::string("open ") + LUMVARA_BUILD_DIR);
    EXPECT_EQ(calls.at(2), sent("1.2.4b.bin"));
    // Compared as directories, so a trailing separator in either path makes no difference.
    EXPECT_TRUE(wxFileName::DirName(wxGetCwd()).SameAs(wxFileName::DirName(LUMVARA_BUILD_DIR)))
        << wxGetCwd();
    // Reports out of order would leave a progress text or the controls locked.
    EXPECT_EQ(frame->dfuInfo->GetLabel(), "Firmware 1.2.3");
    EXPECT_EQ(enabled(), (Locks{true, true, true}));
}

TEST_F(UpgradeFromFile, WithoutTheVariantsImageNothingStartsAndTheWindowSaysWhy) {
    EXPECT_FALSE(frame->upgradeFrom(chosen("1.2.5b.bin")));
    EXPECT_EQ(frame->dfuInfo->GetLabel(), "This file is not firmware for this dongle (variant b)");
    EXPECT_TRUE(frame->dfuInfo->IsShown());
    EXPECT_FALSE(frame->upgradeFrom(""));
    // Without a variant the name sought is 1.2.4.bin, so even choosing the existing 1.2.4b.bin is
    // refused.
    frame->variant = "";  // would need 1.2.4.bin
    EXPECT_FALSE(frame->upgradeFrom(chosen("1.2.4b.bin")));
    EXPECT_EQ(frame->dfuInfo->GetLabel(),
              "This file is not firmware for this dongle (variant none)");
    // Gives an upgrade started by mistake the time to show up in the library's calls.
    finishUpgrade();
    EXPECT_TRUE(library.calls().empty());
    EXPECT_EQ(enabled(), (Locks{true, true, true}));
}

class UpgradeWithoutLibrary : public UpgradeFromFile {
  protected:
    UpgradeWithoutLibrary() : UpgradeFromFile({.throwIn = "open"}) {}
};

TEST_F(UpgradeWithoutLibrary, TheWindowSaysTheLibraryIsMissingAndChangesNothingElse) {
    // Still true, because the image exists: the failure in "open" reaches the window as a message
    // afterwards.
    ASSERT_TRUE(frame->upgradeFrom(chosen("1.2.4b.bin")));
    finishUpgrade();
    EXPECT_EQ(frame->dfuInfo->GetLabel(),
              "The firmware upgrade needs HidDfu.dll beside lumvara.exe");
    EXPECT_TRUE(frame->dfuInfo->IsShown());
    EXPECT_EQ(enabled(), (Locks{true, true, true}));
    EXPECT_FALSE(frame->dfuUndergoing);
}

// An upgrade whose first poll waits until the test lets it go on.
class HeldUpgrade : public UpgradeFromFile {
  protected:
    // The hold is built after the base: the script reaches it through this.
    HeldUpgrade()
        : UpgradeFromFile(
              {.progress = {30, 100}, .beforeProgress = [this](int poll) { hold.onPoll(poll); }}) {}
    void TearDown() override {
        // Comes first, since the base waits for the thread: a test that stopped early would
        // otherwise leave it held in its first poll and hang here. After a test that has let go
        // already, this is a second call.
        hold.letGo();
        UpgradeFromFile::TearDown();
    }

    FirstPollHold hold;
};

TEST_F(HeldUpgrade, ASecondClickStartsNoSecondUpgrade) {
    ASSERT_TRUE(frame->upgradeFrom(chosen("1.2.4a.bin")));
    // No events have been handled since the first call, so the refusal cannot depend on a report
    // having reached the frame.
    EXPECT_FALSE(frame->upgradeFrom(chosen("1.2.4a.bin")));  // before the first report
    hold.waitUntilPolling();
    EXPECT_FALSE(frame->upgradeFrom(chosen("1.2.4b.bin")));
    hold.letGo();
    finishUpgrade();
    const auto calls = library.calls();
    // Both names lead to 1.2.4b.bin, so a second upgrade would raise this count to 2.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), sent("1.2.4b.bin")), 1);
    EXPECT_EQ(frame->dfuInfo->GetLabel(), "Firmware 1.2.3");
}

TEST_F(HeldUpgrade, QuittingDropsTheReportsThatArriveAfterTheWindow) {
    ASSERT_TRUE(frame->upgradeFrom(chosen("1.2.4a.bin")));
    hold.waitUntilPolling();
    // The slot belongs to the test, not to the frame, so the upgrade outlives the window. Its
    // later reports must not touch the destroyed frame.
    frame->quit_window();
    frame = nullptr;
    settle();  // the frame is destroyed
    EXPECT_TRUE(slot.running());
    hold.letGo();
    // The reports (30, 100, done) now run on the GUI thread with no window to go to.
    finishUpgrade();
    EXPECT_FALSE(slot.running());
}

}  // namespace

// The real dialog and what it asks. The hook sees the dialog as it is about
// to be shown and answers in the user's place. (GTK gives a dialog that was
// never shown no path, so the chosen file is tested through upgradeFrom.)
class AnswerFileDialog : public wxModalDialogHook {
  public:
    // Registers itself, so the hook is in force from here to the end of the object's scope.
    explicit AnswerFileDialog(std::function<int(wxFileDialog&)> answer)
        : answer(std::move(answer)) {
        Register();
    }
    ~AnswerFileDialog() override { Unregister(); }
    int asked = 0;

  protected:
    // Any result but wxID_NONE becomes ShowModal()'s return value without the dialog opening.
    // Another kind of dialog fails the test and is cancelled, so it cannot wait for a user.
    int Enter(wxDialog* dialog) override {
        ++asked;
        auto* fileDialog = dynamic_cast<wxFileDialog*>(dialog);
        EXPECT_NE(fileDialog, nullptr);
        return fileDialog ? answer(*fileDialog) : wxID_CANCEL;
    }
    void Exit(wxDialog*) override {}

  private:
    std::function<int(wxFileDialog&)> answer;
};

using UpgradeDialog = UpgradeFromFile;

TEST_F(UpgradeDialog, AsksForABinFileThatExists) {
    AnswerFileDialog cancel([this](wxFileDialog& dialog) {
        EXPECT_EQ(dialog.GetParent(), frame);
        EXPECT_EQ(dialog.GetMessage(), "Open Firmware file");
        EXPECT_EQ(dialog.GetWildcard(), "Bin files (*.bin)|*.bin");
        EXPECT_TRUE(dialog.HasFlag(wxFD_OPEN));
        EXPECT_TRUE(dialog.HasFlag(wxFD_FILE_MUST_EXIST));
        return wxID_CANCEL;
    });
    clickButton(frame->dfuButton);
    // Without this count the checks in the hook would pass unnoticed if no dialog had been asked
    // for.
    EXPECT_EQ(cancel.asked, 1);
    finishUpgrade();
    EXPECT_TRUE(library.calls().empty());
}

}  // namespace lumvara
