// `lumvara --hidden`, as it starts at login: the frame stays hidden with its
// icon in the tray, or, without a tray, it is shown minimised.

#include "app/LumvaraTaskBarIcon.hpp"
#include "tests/app/gui/GuiFixture.hpp"
#include "tests/support/Eventually.hpp"
#include "tests/support/LogCapture.hpp"
#ifdef __WXGTK__
#include "tests/app/gui/FakeTrayHost.hpp"
#endif

namespace lumvara {

namespace {

using namespace std::chrono_literals;

// A frame that is never shown by the fixture, only started hidden.
class HiddenStart : public testing::Test {
  protected:
    void SetUp() override {
        frame = new MainFrame(
            commands, {LUMVARA_BUILD_DIR, {solidBitmap(ON_COLOUR), solidBitmap(OFF_COLOUR)}},
            testVendor());
    }
    void TearDown() override {
        frame->Destroy();
        settle();
    }
    static void settle() {
        for (int round = 0; round < 3; ++round) {
            wxTheApp->ProcessPendingEvents();
            wxTheApp->ProcessIdle();
            wxYield();
        }
    }

    LogCapture log;
    testing::NiceMock<MockCommands> commands;
    MainFrame* frame = nullptr;
};

#ifdef __WXGTK__
class HiddenStartWithTray : public HiddenStart {
  protected:
    FakeTrayHost tray;  // before the frame
};

TEST_F(HiddenStartWithTray, TheFrameStaysHiddenWithItsIconInTheTray) {
    frame->startHidden(0ms);
    settle();
    EXPECT_FALSE(frame->IsShown());
    ASSERT_NE(frame->windowIcon, nullptr);
    EXPECT_TRUE(frame->windowIcon->IsIconInstalled());
    EXPECT_TRUE(log.contains("MainFrame: started hidden in the tray"));
    wxCommandEvent showWindow(wxEVT_MENU, LumvaraTaskBarIcon::SHOW_WINDOW);
    frame->windowIcon->ProcessEvent(showWindow);
    EXPECT_TRUE(frame->IsShown());
}
#endif

TEST_F(HiddenStart, WithoutATrayTheFrameIsShownMinimised) {
    ASSERT_FALSE(frame->windowIcon && frame->windowIcon->inTray());
    frame->startHidden(1ms);
    EXPECT_FALSE(frame->IsShown());
    EXPECT_TRUE(eventually([&] {
        wxYield();
        return frame->IsShown();
    }));
    // Minimised is the window manager's doing, and none runs here:
    // tests/desktop/run-desktop-hidden.sh sees it under xfwm4.
    EXPECT_TRUE(log.contains("MainFrame: no tray; started minimised"));
}

}  // namespace

}  // namespace lumvara
