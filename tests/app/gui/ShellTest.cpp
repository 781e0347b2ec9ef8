/*
 * Checks the main frame's shell: its title and size, the tray menu, the ways to quit, the masked
 * key entry and which boxes grow with the window. The tests send menu events and clicks to the
 * fixture's frame and read its state back; those that quit it also clear the pointer to it. The
 * poster tests need no frame: they check that work posted through gui_poster runs in order on the
 * GUI thread, and is dropped after close().
 */
#ifdef __WXGTK__
#include <gtk/gtk.h>
#endif
#ifdef __WXMSW__
#include <wx/msw/wrapwin.h>
#endif
#include <wx/button.h>
#include <wx/menu.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/textctrl.h>

#include <atomic>
#include <thread>

#include "app/GuiPoster.hpp"
#include "app/LumvaraTaskBarIcon.hpp"
#include "tests/app/gui/GuiFixture.hpp"

namespace lumvara {

namespace {

class ShellTest : public GuiFixture {
  protected:
    // Hands the menu command straight to the icon's handlers, which run before this returns, so no
    // popup has to be opened.
    void trayMenu(int item) {
        wxCommandEvent event(wxEVT_MENU, item);
        frame->windowIcon->ProcessEvent(event);
    }
    // Destruction of a top-level window is deferred, so pending events are run first. The pointer
    // may dangle by then: it is compared with the list's entries, not dereferenced.
    bool frameGone() {
        settle();
        return wxTopLevelWindows.IndexOf(frame) == wxNOT_FOUND;
    }
};

TEST_F(ShellTest, FrameShellAsBuilt) {
    EXPECT_EQ(frame->GetTitle(), "Lumvara");
    EXPECT_EQ(frame->GetStatusBar()->GetFieldsCount(), 1);
    EXPECT_GE(frame->GetSize().x, 930);
    EXPECT_GE(frame->GetSize().y, 560);
    ASSERT_NE(frame->windowIcon, nullptr);
}

TEST_F(ShellTest, TrayMenuShowsAndHidesTheFrame) {
    const std::unique_ptr<wxMenu> menu(frame->windowIcon->CreatePopupMenu());
    EXPECT_EQ(menu->GetLabelText(LumvaraTaskBarIcon::SHOW_WINDOW), "Show Window");
    EXPECT_EQ(menu->GetLabelText(LumvaraTaskBarIcon::MINIMIZE_TO_TRAY), "Minimize to System Tray");
    EXPECT_EQ(menu->GetLabelText(LumvaraTaskBarIcon::QUIT), "Quit");

    trayMenu(LumvaraTaskBarIcon::SHOW_WINDOW);
    EXPECT_TRUE(frame->IsShown());
    trayMenu(LumvaraTaskBarIcon::MINIMIZE_TO_TRAY);
    EXPECT_FALSE(frame->IsShown());
    // A second minimise must leave the hidden frame hidden, not toggle it back.
    trayMenu(LumvaraTaskBarIcon::MINIMIZE_TO_TRAY);
    EXPECT_FALSE(frame->IsShown());
    trayMenu(LumvaraTaskBarIcon::SHOW_WINDOW);
    EXPECT_TRUE(frame->IsShown());
}

// Windows always has the taskbar's notification area; wxMSW reports a tray
// even with no taskbar running, as under wine.
#ifndef __WXMSW__
TEST_F(ShellTest, WithoutATrayMinimisingKeepsAnOrdinaryWindow) {
    // Xvfb has no tray host, like GNOME and Wayland sessions.
    ASSERT_FALSE(LumvaraTaskBarIcon::trayAvailable());
    EXPECT_EQ(frame->minimizeButton->GetLabel(), "Minimize");
    // With no tray icon to click, a hidden frame could not be brought back, so it has to stay
    // shown.
    frame->hide_window();
    EXPECT_TRUE(frame->IsShown());
    clickButton(frame->minimizeButton);
    EXPECT_TRUE(frame->IsShown());
}
#endif

TEST_F(ShellTest, CloseButtonQuitsRatherThanHides) {
    frame->Close();
    EXPECT_TRUE(frame->isQuitting());
    EXPECT_TRUE(frameGone());
    // The frame is destroyed by now; the fixture must not be left with a dangling pointer.
    frame = nullptr;
}

TEST_F(ShellTest, QuitFromTheTrayWhileHidden) {
    trayMenu(LumvaraTaskBarIcon::MINIMIZE_TO_TRAY);
    trayMenu(LumvaraTaskBarIcon::QUIT);
    EXPECT_TRUE(frameGone());
    frame = nullptr;
}

TEST_F(ShellTest, QuitAppButton) {
    clickButton(frame->quitButton);
    EXPECT_TRUE(frameGone());
    frame = nullptr;
}

TEST_F(ShellTest, BroadcastKeyIsMaskedOnScreen) {
    EXPECT_TRUE(frame->broadcastKeyEntry->HasFlag(wxTE_PASSWORD));
#ifdef __WXGTK__
    auto* entry = GTK_ENTRY(frame->broadcastKeyEntry->GetHandle());
    ASSERT_TRUE(GTK_IS_ENTRY(entry));
    EXPECT_FALSE(gtk_entry_get_visibility(entry));
#endif
#ifdef __WXMSW__
    // The edit control itself hides what is typed.
    const auto edit = static_cast<HWND>(frame->broadcastKeyEntry->GetHandle());
    EXPECT_NE(GetWindowLongPtrW(edit, GWL_STYLE) & ES_PASSWORD, 0);
#endif
}

TEST_F(ShellTest, OnlyTheLowerRowAndTheLeftColumnGrow) {
    const wxSize audioBox = frame->audioModeSb->GetSize();
    const wxSize windowBox = frame->windowSb->GetSize();
    const wxSize settingsBox = frame->aboutSb->GetSize();
    frame->SetSize(frame->GetSize() + wxSize(300, 200));
    // Lays the panel out at once, so the sizes read below do not wait for a size event.
    frame->appPanel->Layout();
    EXPECT_EQ(frame->audioModeSb->GetSize().y, audioBox.y);
    EXPECT_GT(frame->audioModeSb->GetSize().x, audioBox.x);
    EXPECT_EQ(frame->windowSb->GetSize(), windowBox);
    EXPECT_EQ(frame->aboutSb->GetSize().x, settingsBox.x);
    EXPECT_GT(frame->aboutSb->GetSize().y, settingsBox.y);
}

TEST_F(ShellTest, HiddenSettingsRowsTakeNoSpace) {
    // Sizers leave hidden items out of their minimum size, so the height tells which rows are
    // shown: mode 0 adds some, mode 1 takes them away again.
    const int withLedOnly = frame->settingsPanelSizer->GetMinSize().y;
    frame->audio_mode_sel_set(0);
    EXPECT_GT(frame->settingsPanelSizer->GetMinSize().y, withLedOnly);
    frame->audio_mode_sel_set(1);
    EXPECT_EQ(frame->settingsPanelSizer->GetMinSize().y, withLedOnly);
}

// The poster, used from the link thread.
TEST(GuiPosterTest, PostsFromAnyThreadRunInOrderOnTheGuiThread) {
    gui_poster::open(*wxTheApp);
    std::vector<int> order;
    // Atomic because a post run on the wrong thread would write it there.
    std::atomic<bool> offGuiThread{false};
    std::thread link([&] {
        for (int i = 0; i < 100; ++i)
            gui_poster::post([&order, &offGuiThread, i] {
                if (!wxThread::IsMain()) offGuiThread = true;
                order.push_back(i);
            });
    });
    // After the join all 100 posts are queued, so one pass over the pending events runs them while
    // the captured locals still exist.
    link.join();
    wxTheApp->ProcessPendingEvents();
    gui_poster::close();
    ASSERT_EQ(order.size(), 100u);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(order[i], i);
    EXPECT_FALSE(offGuiThread);
}

TEST(GuiPosterTest, PostsAfterCloseAreDropped) {
    gui_poster::close();
    bool ran = false;
    gui_poster::post([&] { ran = true; });
    wxTheApp->ProcessPendingEvents();
    EXPECT_FALSE(ran);
}

}  // namespace

}  // namespace lumvara
