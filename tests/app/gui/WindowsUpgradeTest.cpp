// The upgrade as it runs on Windows: the window, the upgrade thread and the
// real binding loading a stand-in HidDfu.dll from the directory it is given,
// one that upgrades and one whose upgrade fails.

#include <wx/button.h>
#include <wx/hyperlink.h>
#include <wx/panel.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "app/GuiPoster.hpp"
#include "dfu/UpgradeThreadSlot.hpp"
#include "tests/app/gui/GuiFixture.hpp"
#include "tests/support/TemporaryDirectory.hpp"

namespace lumvara {

namespace {

class WindowsUpgradeTest : public GuiFixture {
  protected:
    explicit WindowsUpgradeTest(const char* libraryDirectory)
        : slot(
              [libraryDirectory](const std::string& appPath) {
                  return openHidDfu(appPath + "\\" + libraryDirectory);
              },
              handshakePacing()) {
        std::ofstream(images.path / "1.2.4b.bin") << "image";
    }

    void SetUp() override {
        upgrades = &slot;
        GuiFixture::SetUp();
        gui_poster::open(*wxTheApp);
        frame->dongleFound({"COM9", dongleFirmwareFrom("1.2.3b"), 1});
        frame->latestVersionFound(1, "1.2.4");
    }
    void TearDown() override {
        {
            // A test that stopped early leaves no thread waiting here.
            std::lock_guard lock(mutex);
            released = true;
            changed.notify_all();
        }
        slot.waitForEnd();
        settle();
        gui_poster::close();
        GuiFixture::TearDown();
    }

    // Each pause of the upgrade thread follows a report: the window applies
    // it and its text is recorded before the thread goes on.
    DfuPacing handshakePacing() {
        DfuPacing pacing;
        pacing.pause = [this](std::chrono::milliseconds) {
            std::unique_lock lock(mutex);
            ++pauses;
            changed.notify_all();
            changed.wait(lock, [this] { return resumed == pauses || released; });
        };
        return pacing;
    }

    // Runs the upgrade from the chosen file to its end; the texts shown on the way.
    std::vector<wxString> upgradeShowing(const char* chosen) {
        std::vector<wxString> shown;
        const wxString path = wxString::FromUTF8((images.path / chosen).string());
        if (!frame->upgradeFrom(path)) return shown;
        while (slot.running()) {
            std::unique_lock lock(mutex);
            if (!changed.wait_for(lock, std::chrono::milliseconds(10),
                                  [this] { return pauses > resumed; }))
                continue;
            lock.unlock();
            settle();
            shown.push_back(frame->dfuInfo->GetLabel());
            lock.lock();
            resumed = pauses;
            changed.notify_all();
        }
        settle();
        shown.push_back(frame->dfuInfo->GetLabel());
        return shown;
    }

    bool controlsEnabled() const {
        return frame->audioModeSb->IsEnabled() &&
               frame->broadcastAndPairedDevicePanel->IsEnabled() &&
               frame->settingsPanel->IsEnabled() && frame->dfuButton->IsEnabled() &&
               frame->windowSb->IsEnabled();
    }

    TemporaryDirectory images;
    std::mutex mutex;
    std::condition_variable changed;
    int pauses = 0;
    int resumed = 0;
    bool released = false;
    UpgradeThreadSlot slot;
};

class WorkingLibrary : public WindowsUpgradeTest {
  protected:
    WorkingLibrary() : WindowsUpgradeTest("hiddfu-fake") {}
};

class FailingLibrary : public WindowsUpgradeTest {
  protected:
    FailingLibrary() : WindowsUpgradeTest("hiddfu-failing") {}
};

TEST_F(WorkingLibrary, ShowsProgressThenTheFirmwareAndGivesTheControlsBack) {
    ASSERT_NE(frame->dfuButton, nullptr);
    EXPECT_EQ(frame->dfuButton->GetLabel(), "Device Firmware Upgrade");
    EXPECT_TRUE(frame->dfuButton->IsEnabled());
    const std::vector<wxString> shown = upgradeShowing("1.2.4a.bin");
    EXPECT_EQ(shown, (std::vector<wxString>{"Upgrade progress 0%", "Upgrade progress 50%",
                                            "Upgrade progress 100%", "Firmware 1.2.3"}));
    EXPECT_TRUE(controlsEnabled());
    EXPECT_FALSE(frame->dfuUndergoing);
}

TEST_F(FailingLibrary, ShowsTheErrorAndGivesBackOnlyTheWindowBox) {
    const std::vector<wxString> shown = upgradeShowing("1.2.4a.bin");
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back(), "Upgrade error");
    EXPECT_TRUE(frame->windowSb->IsEnabled());
    EXPECT_FALSE(frame->settingsPanel->IsEnabled());
    EXPECT_FALSE(frame->dfuButton->IsEnabled());
    EXPECT_TRUE(frame->dfuUndergoing);
}

}  // namespace

}  // namespace lumvara
