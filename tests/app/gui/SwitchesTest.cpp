#include <wx/bmpbuttn.h>
#include <wx/checkbox.h>
#include <wx/srchctrl.h>
#include <wx/textctrl.h>

#include "tests/app/gui/GuiFixture.hpp"
#include "tests/support/LogCapture.hpp"

namespace {

using testing::_;

class SwitchesTest : public GuiFixture {
  protected:
    static bool showsOn(const ToggleSwitch& toggle) {
        const bool ticked = toggle.checkBox->GetValue();
        const bool lit = colourOf(toggle.button->GetBitmapLabel()) == ON_COLOUR;
        const bool tipOn = toggle.button->GetToolTipText().EndsWith(" On");
        EXPECT_EQ(ticked, lit);
        EXPECT_EQ(ticked, tipOn);
        return ticked;
    }
};

TEST_F(SwitchesTest, StartClearedAndAFirstClickAsksForOn) {
    EXPECT_FALSE(showsOn(*frame->led));
    EXPECT_EQ(frame->led->button->GetToolTipText(), "Toggle switch for LED Off");
    EXPECT_FALSE(frame->led->value().has_value());

    EXPECT_CALL(commands, enableLed(1));
    clickButton(frame->led->button);
    EXPECT_TRUE(showsOn(*frame->led));
    EXPECT_EQ(frame->led->button->GetToolTipText(), "Toggle switch for LED On");
}

TEST_F(SwitchesTest, CheckBoxAndButtonToggleTheSameValue) {
    testing::InSequence order;
    EXPECT_CALL(commands, setPreferLea(true));
    EXPECT_CALL(commands, setPreferLea(false));
    clickCheckBox(frame->preferLea->checkBox);
    clickButton(frame->preferLea->button);
    EXPECT_FALSE(showsOn(*frame->preferLea));
}

TEST_F(SwitchesTest, EachSwitchSendsItsOwnOperation) {
    EXPECT_CALL(commands, setPublicBroadcast(true));
    EXPECT_CALL(commands, setBroadcastHighQuality(true));
    EXPECT_CALL(commands, setBroadcastEncrypt(true));
    EXPECT_CALL(commands, enableAptxLossless(1));
    EXPECT_CALL(commands, enableGattClient(1));
    for (auto* toggle :
         {frame->publicBroadcast.get(), frame->broadcastHighQuality.get(),
          frame->broadcastEncrypt.get(), frame->aptxLossless.get(), frame->gattClient.get()})
        clickButton(toggle->button);
}

TEST_F(SwitchesTest, TooltipsNameTheSwitchWithoutItsRemark) {
    const std::pair<ToggleSwitch*, const char*> cases[] = {
        {frame->preferLea.get(),
         "Toggle switch for Prefer using LE audio for dual-mode devices Off"},
        {frame->publicBroadcast.get(), "Toggle switch for Public broadcast Off"},
        {frame->broadcastHighQuality.get(),
         "Toggle switch for Broadcast high-quality music, otherwise, voice Off"},
        {frame->broadcastEncrypt.get(),
         "Toggle switch for Encrypt broadcast; please set a key first Off"},
        {frame->aptxLossless.get(), "Toggle switch for aptX Lossless Off"},
        {frame->gattClient.get(), "Toggle switch for GATT Client Off"},
    };
    for (const auto& [toggle, tooltip] : cases)
        EXPECT_EQ(toggle->button->GetToolTipText(), tooltip);
}

TEST_F(SwitchesTest, ReportsAreShownButNeverSentBack) {
    EXPECT_CALL(commands, setPublicBroadcast(_)).Times(0);
    EXPECT_CALL(commands, setBroadcastHighQuality(_)).Times(0);
    EXPECT_CALL(commands, setBroadcastEncrypt(_)).Times(0);
    EXPECT_CALL(commands, setPreferLea(_)).Times(0);
    EXPECT_CALL(commands, enableLed(_)).Times(0);

    struct Case {
        int state;
        bool highQuality, publicBroadcast, encrypt;
    };
    for (const Case c : {Case{7, true, true, true}, Case{0, false, false, false},
                         Case{6, true, true, false}, Case{1, false, false, true}}) {
        frame->broadcastModeInd(c.state);
        EXPECT_EQ(showsOn(*frame->broadcastHighQuality), c.highQuality) << c.state;
        EXPECT_EQ(showsOn(*frame->publicBroadcast), c.publicBroadcast) << c.state;
        EXPECT_EQ(showsOn(*frame->broadcastEncrypt), c.encrypt) << c.state;
    }
    frame->preferLeaInd(1);
    EXPECT_TRUE(showsOn(*frame->preferLea));
    frame->preferLeaInd(2);
    EXPECT_FALSE(showsOn(*frame->preferLea));
    frame->ledEnabledInd(1);
    EXPECT_TRUE(showsOn(*frame->led));
}

TEST_F(SwitchesTest, AClickAfterAReportTogglesTheReportedValue) {
    frame->gattClientEnabledInd(1);
    EXPECT_CALL(commands, enableGattClient(0));
    clickCheckBox(frame->gattClient->checkBox);
    EXPECT_FALSE(showsOn(*frame->gattClient));
}

class BroadcastEntryTest : public GuiFixture {
  protected:
    void enterName(const std::string& text) {
        frame->broadcastNameEntry->ChangeValue(wxString::FromUTF8(text));
        wxCommandEvent event(wxEVT_SEARCH, frame->broadcastNameEntry->GetId());
        event.SetEventObject(frame->broadcastNameEntry);
        frame->broadcastNameEntry->GetEventHandler()->ProcessEvent(event);
    }
    void enterKey(const std::string& text) {
        frame->broadcastKeyEntry->ChangeValue(wxString::FromUTF8(text));
        wxCommandEvent event(wxEVT_TEXT_ENTER, frame->broadcastKeyEntry->GetId());
        event.SetEventObject(frame->broadcastKeyEntry);
        frame->broadcastKeyEntry->GetEventHandler()->ProcessEvent(event);
    }
    LogCapture log;
};

TEST_F(BroadcastEntryTest, NameIsSentWithinThirtyBytesAndAlwaysLogged) {
    const std::string thirty(30, 'n');
    const std::string umlauts = std::string(28, 'n') + "\u00e4\u00f6";  // 30 characters, 32 bytes
    EXPECT_CALL(commands, setBroadcastName(thirty));
    enterName(thirty);
    enterName(thirty + "n");
    enterName(umlauts);
    EXPECT_EQ(frame->broadcastNameEntry->GetValue().utf8_string(), umlauts);  // kept, not cleared
    enterName("");
    EXPECT_EQ(log.lines(), (std::vector<std::string>{
                               "new broadcast name " + thirty, "new broadcast name " + thirty + "n",
                               "new broadcast name " + umlauts, "new broadcast name "}));
}

TEST_F(BroadcastEntryTest, KeyIsSentWithinSixteenBytesAndNeverLogged) {
    const std::string sixteen = "0123456789abcdef";
    const std::string twoByteKey = "\u00e4\u00f6\u00fc\u00df\u00e4\u00f6\u00fc\u00df";
    EXPECT_CALL(commands, setBroadcastKey(sixteen));
    EXPECT_CALL(commands, setBroadcastKey(twoByteKey));
    enterKey(sixteen);
    enterKey(twoByteKey);
    enterKey(sixteen + "x");
    enterKey("");
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(BroadcastEntryTest, LosingFocusSendsTheEntriesToo) {
    EXPECT_CALL(commands, setBroadcastName("Lounge"));
    EXPECT_CALL(commands, setBroadcastKey("secret"));
    frame->broadcastNameEntry->ChangeValue("Lounge");
    frame->broadcastKeyEntry->ChangeValue("secret");
    for (wxWindow* entry : {static_cast<wxWindow*>(frame->broadcastNameEntry),
                            static_cast<wxWindow*>(frame->broadcastKeyEntry)}) {
        wxFocusEvent lost(wxEVT_KILL_FOCUS, entry->GetId());
        lost.SetEventObject(entry);
        entry->GetEventHandler()->ProcessEvent(lost);
    }
}

TEST_F(BroadcastEntryTest, ReportedNameReplacesTheTextWithoutSending) {
    EXPECT_CALL(commands, setBroadcastName(_)).Times(0);
    frame->broadcastNameEntry->ChangeValue("half-typed");
    frame->broadcastNameInd("Lumvara Cast");
    EXPECT_EQ(frame->broadcastNameEntry->GetValue(), "Lumvara Cast");
}

}  // namespace
