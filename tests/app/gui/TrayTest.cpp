// The window shell on a desktop with a system tray.

#include <wx/button.h>
#include <wx/taskbar.h>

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
    void iconClick(wxEventType type) {
        wxTaskBarIconEvent event(type, frame->windowIcon);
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
    EXPECT_EQ(frame->minimizeButton->GetLabel(), "Minimize to System Tray");
    clickButton(frame->minimizeButton);
    EXPECT_FALSE(frame->IsShown());
}

// The tray host's left click, as tray-resident panels take it.
TEST_F(TrayTest, IconActivationTogglesTheFrame) {
    trayMenu(LumvaraTaskBarIcon::ICON_ACTIVATED);
    EXPECT_FALSE(frame->IsShown());
    trayMenu(LumvaraTaskBarIcon::ICON_ACTIVATED);
    EXPECT_TRUE(frame->IsShown());
}

// A click on the icon itself brings the hidden window back, and a double
// click does not take it away again.
TEST_F(TrayTest, ClicksOnTheIconBringTheFrameBack) {
    for (const wxEventType click : {wxEVT_TASKBAR_LEFT_UP, wxEVT_TASKBAR_LEFT_DCLICK}) {
        trayMenu(LumvaraTaskBarIcon::MINIMIZE_TO_TRAY);
        ASSERT_FALSE(frame->IsShown());
        iconClick(click);
        EXPECT_TRUE(frame->IsShown());
        iconClick(click);
        EXPECT_TRUE(frame->IsShown());
    }
}

}  // namespace

}  // namespace lumvara
