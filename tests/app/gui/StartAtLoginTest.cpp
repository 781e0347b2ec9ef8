// The tray menu's "Start at login": ticked as the autostart entry is, also
// when it was changed elsewhere, and a failure shown in the status bar.

#include <unistd.h>

#include <wx/menu.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "app/LumvaraTaskBarIcon.hpp"
#include "tests/app/gui/FakeTrayHost.hpp"
#include "tests/app/gui/GuiFixture.hpp"

namespace lumvara {

namespace {

namespace fs = std::filesystem;

class StartAtLoginTest : public GuiFixture {
  protected:
    void SetUp() override {
        fs::remove_all(config);
        fs::create_directories(config);
        setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        GuiFixture::SetUp();
    }
    void TearDown() override {
        GuiFixture::TearDown();
        unsetenv("XDG_CONFIG_HOME");
        fs::remove_all(config);
    }
    void clickStartAtLogin() {
        wxCommandEvent event(wxEVT_MENU, LumvaraTaskBarIcon::START_AT_LOGIN);
        frame->windowIcon->ProcessEvent(event);
    }
    bool ticked() {
        const std::unique_ptr<wxMenu> menu(frame->windowIcon->CreatePopupMenu());
        return menu->IsChecked(LumvaraTaskBarIcon::START_AT_LOGIN);
    }

    FakeTrayHost tray;  // before the frame
    const fs::path config =
        fs::temp_directory_path() / ("lumvara-tray-autostart-" + std::to_string(getpid()));
    const fs::path entry = config / "autostart" / "com.tarnwick.Lumvara.desktop";
};

TEST_F(StartAtLoginTest, TheCheckItemFollowsTheEntry) {
    EXPECT_FALSE(ticked());
    clickStartAtLogin();
    EXPECT_TRUE(fs::exists(entry));
    EXPECT_TRUE(ticked());
    fs::remove(entry);
    EXPECT_FALSE(ticked());
    clickStartAtLogin();
    EXPECT_TRUE(ticked());
    clickStartAtLogin();
    EXPECT_FALSE(fs::exists(entry));
    EXPECT_FALSE(ticked());
}

TEST_F(StartAtLoginTest, AFailureIsShownInTheStatusBar) {
    fs::remove_all(config);
    std::ofstream(config.string()) << "";  // no directory can be made in a file
    clickStartAtLogin();
    const wxString shown = frame->GetStatusBar()->GetStatusText();
    EXPECT_TRUE(shown.StartsWith("Start at login could not be changed: Could not create "))
        << shown;
    EXPECT_FALSE(ticked());
}

}  // namespace

}  // namespace lumvara
