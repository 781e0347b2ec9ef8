// Real input through XTest: the events the window relies on really come from
// GTK for a user's clicks and keys.

#include <wx/bmpbuttn.h>
#include <wx/srchctrl.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>
#include <wx/utils.h>

#include <chrono>

#include "tests/app/gui/GuiFixture.hpp"

namespace {

using testing::_;

class RealInputTest : public GuiFixture {
  protected:
    void SetUp() override {
        GuiFixture::SetUp();
        frame->Raise();
        waitForInput();
    }

    // Lets the X server and GTK deliver what was simulated.
    static void waitForInput() {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        while (std::chrono::steady_clock::now() < until) {
            wxYield();
            wxMilliSleep(10);
        }
    }

    void clickOn(wxWindow* window) {
        const wxRect rect = window->GetScreenRect();
        input.MouseMove(rect.GetLeft() + rect.GetWidth() / 2, rect.GetTop() + rect.GetHeight() / 2);
        waitForInput();
        input.MouseClick();
        waitForInput();
    }

    void type(const char* text) {
        input.Text(text);
        waitForInput();
    }

    void press(int key) {
        input.Char(key);
        waitForInput();
    }

    wxUIActionSimulator input;
};

TEST_F(RealInputTest, ClickingASwitchButtonTogglesIt) {
    EXPECT_CALL(commands, enableLed(1));
    clickOn(frame->led->button);
    EXPECT_TRUE(frame->led->checkBox->GetValue());
}

TEST_F(RealInputTest, EnterAndLeavingTheEntriesSendNameAndKey) {
    // Nothing more when the frame goes away with the focus in the key entry.
    testing::InSequence order;
    EXPECT_CALL(commands, setBroadcastName("Lounge")).Times(2);
    EXPECT_CALL(commands, setBroadcastKey("k3y"));

    clickOn(frame->broadcastNameEntry);
    type("Lounge");
    press(WXK_RETURN);
    clickOn(frame->broadcastKeyEntry);  // the name entry loses the focus: sent again
    type("k3y");
    press(WXK_RETURN);
    EXPECT_EQ(frame->broadcastKeyEntry->GetValue(), "k3y");
}

}  // namespace
