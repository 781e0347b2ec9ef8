/*
 * Checks the frame's toggle switches, each a check box and a bitmap button that show one value. A
 * click on either half must send the opposite of the shown value through the mocked commands and
 * update both halves. A report from the other side, delivered through the frame's Ind methods,
 * must change what is shown without sending anything.
 */
#include <wx/bmpbuttn.h>
#include <wx/checkbox.h>

#include "tests/app/gui/GuiFixture.hpp"

namespace lumvara {

namespace {

using testing::_;

class SwitchesTest : public GuiFixture {
  protected:
    // Reads the state from the check box, the bitmap's colour and the end of the tooltip, and
    // fails the test if they disagree. The returned value is the check box's, so callers compare
    // just one bool.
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
    // A switch that has had neither a report nor a click shows Off but holds no value, so unknown
    // and off stay distinct.
    EXPECT_FALSE(frame->led->value().has_value());

    EXPECT_CALL(commands, enableLed(true));
    clickButton(frame->led->button);
    EXPECT_TRUE(showsOn(*frame->led));
    EXPECT_EQ(frame->led->button->GetToolTipText(), "Toggle switch for LED On");
}

TEST_F(SwitchesTest, CheckBoxAndButtonToggleTheSameValue) {
    // Without the sequence, the two calls would be accepted in either order. The check box click
    // sends true, and the button click then has to start from that value and send false.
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
    EXPECT_CALL(commands, enableAptxLossless(true));
    EXPECT_CALL(commands, enableGattClient(true));
    // All five start cleared, so one click each must send true. A switch wired to another's
    // command would leave its own expectation unmet.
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
    // The fixture's mock is a NiceMock, which lets unexpected calls pass silently, so the ban on
    // sending has to be stated for each command.
    EXPECT_CALL(commands, setPublicBroadcast(_)).Times(0);
    EXPECT_CALL(commands, setBroadcastHighQuality(_)).Times(0);
    EXPECT_CALL(commands, setBroadcastEncrypt(_)).Times(0);
    EXPECT_CALL(commands, setPreferLea(_)).Times(0);
    EXPECT_CALL(commands, enableLed(_)).Times(0);

    struct Case {
        int state;
        bool highQuality, publicBroadcast, encrypt;
    };
    // The lowest bit stands for encryption: 7 and 1 have it set, 6 and 0 do not. The other two
    // switches are on in 6 and 7 and off in 0 and 1.
    for (const Case c : {Case{7, true, true, true}, Case{0, false, false, false},
                         Case{6, true, true, false}, Case{1, false, false, true}}) {
        frame->broadcastModeInd(c.state);
        EXPECT_EQ(showsOn(*frame->broadcastHighQuality), c.highQuality) << c.state;
        EXPECT_EQ(showsOn(*frame->publicBroadcast), c.publicBroadcast) << c.state;
        EXPECT_EQ(showsOn(*frame->broadcastEncrypt), c.encrypt) << c.state;
    }
    frame->preferLeaInd(1);
    EXPECT_TRUE(showsOn(*frame->preferLea));
    // For this report 1 means on and 2 means off, so the number cannot be treated as a plain bool.
    frame->preferLeaInd(2);
    EXPECT_FALSE(showsOn(*frame->preferLea));
    frame->ledEnabledInd(1);
    EXPECT_TRUE(showsOn(*frame->led));
}

TEST_F(SwitchesTest, AClickAfterAReportTogglesTheReportedValue) {
    frame->gattClientEnabledInd(1);
    // The report of 1 turned the switch on without a click, so the first click must send false.
    EXPECT_CALL(commands, enableGattClient(false));
    clickCheckBox(frame->gattClient->checkBox);
    EXPECT_FALSE(showsOn(*frame->gattClient));
}

}  // namespace

}  // namespace lumvara
