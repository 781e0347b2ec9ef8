// Real input through XTest (on Windows, SendInput): the events the window
// relies on really come from the toolkit for a user's clicks, keys and pastes.

#include <wx/bmpbuttn.h>
#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/evtloop.h>
#include <wx/srchctrl.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include <functional>

#include "tests/app/gui/GuiFixture.hpp"
#include "tests/support/Eventually.hpp"
#include "tests/support/LogCapture.hpp"

namespace lumvara {

namespace {

using testing::_;

class RealInputTest : public GuiFixture {
  protected:
    void SetUp() override {
        GuiFixture::SetUp();
        frame->Raise();
        ASSERT_TRUE(delivered([&] { return frame->IsShownOnScreen(); }));
    }

    // Lets the X server and the toolkit deliver what was simulated until `done`.
    static bool delivered(const std::function<bool()>& done) {
        return eventually([&] {
            letInputArrive();
            return done();
        });
    }

    static void letInputArrive() {
#ifdef __WXMSW__
        // Under wine, simulated input reaches the window only through an
        // event loop's own dispatch; wxYield leaves it queued.
        wxGUIEventLoop loop;
        wxEventLoopActivator active(&loop);
        loop.DispatchTimeout(10);
#else
        wxYield();
#endif
    }

    void clickOn(wxWindow* window) {
        const wxRect rect = window->GetScreenRect();
        const wxPoint centre(rect.GetLeft() + rect.GetWidth() / 2,
                             rect.GetTop() + rect.GetHeight() / 2);
        input.MouseMove(centre);
        ASSERT_TRUE(delivered([&] { return wxGetMousePosition() == centre; }));
        input.MouseClick();
    }

    void focusEntry(wxWindow* entry) {
        clickOn(entry);
        ASSERT_TRUE(delivered([&] { return entry->HasFocus(); }));
    }

    static void copyToClipboard(const std::string& text) {
        ASSERT_TRUE(wxTheClipboard->Open());
        wxTheClipboard->SetData(new wxTextDataObject(wxString::FromUTF8(text)));
        wxTheClipboard->Close();
    }

    void paste() {
        input.Char('v', wxMOD_CONTROL);
    }

    std::string name() const {
        return frame->broadcastNameEntry->GetValue().utf8_string();
    }
    wxString nameCount() const {
        return frame->broadcastNameCount->GetLabelText();
    }

    wxUIActionSimulator input;
    LogCapture log;
};

TEST_F(RealInputTest, ClickingASwitchButtonTogglesIt) {
    EXPECT_CALL(commands, enableLed(true));
    clickOn(frame->led->button);
    EXPECT_TRUE(delivered([&] { return frame->led->checkBox->GetValue(); }));
}

TEST_F(RealInputTest, EnterAndLeavingTheEntriesSendNameAndKeyOnce) {
    // Nothing more when the frame goes away with the focus in the key entry.
    testing::InSequence order;
    int sent = 0;
    EXPECT_CALL(commands, setBroadcastName("Lounge")).WillOnce(testing::InvokeWithoutArgs([&] {
        ++sent;
    }));
    EXPECT_CALL(commands, setBroadcastKey("k3y")).WillOnce(testing::InvokeWithoutArgs([&] {
        ++sent;
    }));

    focusEntry(frame->broadcastNameEntry);
    input.Text("Lounge");
    input.Char(WXK_RETURN);
    ASSERT_TRUE(delivered([&] { return sent == 1; }));
    focusEntry(frame->broadcastKeyEntry);  // the name entry loses the focus: unchanged, not sent
    ASSERT_TRUE(delivered([&] { return log.lines().size() == 2; }));
    input.Text("k3y");
    input.Char(WXK_RETURN);
    ASSERT_TRUE(delivered([&] { return sent == 2; }));
    EXPECT_EQ(frame->broadcastKeyEntry->GetValue(), "k3y");
    EXPECT_EQ(frame->broadcastKeyCount->GetLabelText(), "3/16 bytes");
}

TEST_F(RealInputTest, TypingStopsAtThirtyBytes) {
    std::string sentName;
    EXPECT_CALL(commands, setBroadcastName(_)).WillOnce(testing::SaveArg<0>(&sentName));
    focusEntry(frame->broadcastNameEntry);
    input.Text("abcdefghijklmnopqrstuvwxyz0123456789");
    input.Char(WXK_RETURN);  // arrives after every key before it
    ASSERT_TRUE(delivered([&] { return !sentName.empty(); }));
    EXPECT_EQ(sentName, "abcdefghijklmnopqrstuvwxyz0123");
    EXPECT_EQ(nameCount(), "30/30 bytes");
}

TEST_F(RealInputTest, APasteIsCutToThirtyBytesAtACharacterBoundary) {
    focusEntry(frame->broadcastNameEntry);
    copyToClipboard("\u00dcbertragung f\u00fcr Gr\u00f6\u00dfenwahn \u00e4");  // 33 bytes
    paste();
    ASSERT_TRUE(delivered([&] { return nameCount() == "30/30 bytes"; })) << nameCount();
    EXPECT_EQ(name(), "\u00dcbertragung f\u00fcr Gr\u00f6\u00dfenwahn");
}

#ifdef __WXMSW__
// A Windows single-line edit control keeps a pasted text's first line only.
TEST_F(RealInputTest, PastedLineBreaksAreNotSent) {
    EXPECT_CALL(commands, setBroadcastName("x"));
    EXPECT_CALL(commands, setBroadcastKey(_)).Times(0);
    copyToClipboard("x\r\nBC:CP");

    focusEntry(frame->broadcastNameEntry);
    paste();
    ASSERT_TRUE(delivered([&] { return name() == "x"; })) << name();
    input.Char(WXK_RETURN);
    ASSERT_TRUE(delivered([&] { return log.lines().size() == 1; }));
    EXPECT_EQ(log.lines(), std::vector<std::string>{"new broadcast name x"});
}
#else
TEST_F(RealInputTest, PastedLineBreaksAreNotSent) {
    EXPECT_CALL(commands, setBroadcastName(_)).Times(0);
    EXPECT_CALL(commands, setBroadcastKey(_)).Times(0);
    copyToClipboard("x\r\nBC:CP");

    focusEntry(frame->broadcastNameEntry);
    paste();
    ASSERT_TRUE(delivered([&] { return nameCount() == "Control characters cannot be sent"; }))
        << nameCount();
    input.Char(WXK_RETURN);
    ASSERT_TRUE(delivered([&] { return !log.lines().empty(); }));
    focusEntry(frame->broadcastKeyEntry);
    ASSERT_TRUE(delivered([&] { return log.lines().size() == 2; }));
    EXPECT_EQ(log.lines(), std::vector<std::string>(2, "new broadcast name x\\r\\nBC:CP"));

    paste();
    ASSERT_TRUE(delivered([&] {
        return frame->broadcastKeyCount->GetLabelText() == "Control characters cannot be sent";
    }));
    input.Char(WXK_RETURN);
    focusEntry(frame->broadcastNameEntry);  // the key entry loses the focus, after the Enter
}
#endif

}  // namespace

}  // namespace lumvara
