// The window shell on a desktop with a system tray.

#include <wx/button.h>

#include "app/LumvaraTaskBarIcon.hpp"
#include "tests/app/gui/GuiFixture.hpp"
#ifdef __WXGTK__
#include "tests/app/gui/FakeTrayHost.hpp"
#endif

namespace lumvara {

namespace {

class TrayTest : public GuiFixture {
  protected:
    void iconizeNotification(bool iconized) {
        wxIconizeEvent event(frame->GetId(), iconized);
        event.SetEventObject(frame);
        frame->ProcessWindowEvent(event);
    }
    void trayMenu(int item) {
        wxCommandEvent event(wxEVT_MENU, item);
        frame->windowIcon->ProcessEvent(event);
    }

#ifdef __WXGTK__
    FakeTrayHost tray;  // before the frame, which is built in SetUp
#endif
    // Elsewhere the shell's own tray is there.
};

TEST_F(TrayTest, MinimisingHidesTheFrameInTheTray) {
    ASSERT_TRUE(LumvaraTaskBarIcon::trayAvailable());
    iconizeNotification(true);
    EXPECT_FALSE(frame->IsShown());
    trayMenu(LumvaraTaskBarIcon::SHOW_WINDOW);
    EXPECT_TRUE(frame->IsShown());
}

TEST_F(TrayTest, RestoringTheFrameKeepsItShown) {
    iconizeNotification(true);
    trayMenu(LumvaraTaskBarIcon::SHOW_WINDOW);
    iconizeNotification(false);
    EXPECT_TRUE(frame->IsShown());
}

TEST_F(TrayTest, MinimizeButtonHidesTheFrame) {
    clickButton(frame->minimizeButton);
    EXPECT_FALSE(frame->IsShown());
}

}  // namespace

}  // namespace lumvara
