/*
 * Checks the main frame's paired-device list and the context menu built for its selected row.
 * Names go in through pairedDevicesUpdateInd, and the tests read back the list box, the log or the
 * menu. In the other direction, menu and button events must end in calls on the mocked commands.
 */
#include <wx/listbox.h>

#include "app/PopMenu.hpp"
#include "tests/app/gui/GuiFixture.hpp"
#include "tests/support/LogCapture.hpp"

namespace lumvara {

namespace {

using testing::Return;

class DevicesTest : public GuiFixture {
  protected:
    void showThreeDevices() {
        frame->pairedDevicesUpdateInd({"Aurel Buds", "Studio Desk", "Phone"});
    }

    static void choose(PopMenu& menu, int item) {
        // The event is handed straight to the menu, so its handlers run before this returns and no
        // popup opens.
        wxCommandEvent event(wxEVT_MENU, item);
        event.SetEventObject(&menu);
        menu.ProcessEvent(event);
    }
};

TEST_F(DevicesTest, UpdateReplacesTheRowsAndLogsThem) {
    // The capture must exist before the first update. Each update logs a length line, then one
    // line per name, so 3, 2 and 0 names give 4 + 3 + 1 = 8 lines.
    LogCapture log;
    showThreeDevices();
    // Row 1 also exists in the new two-name list, so wxNOT_FOUND below shows that the selection is
    // not kept by position.
    frame->pairedDeviceListbox->SetSelection(1);
    frame->pairedDevicesUpdateInd({"A", "B"});
    EXPECT_EQ(frame->pairedDeviceListbox->GetCount(), 2u);
    EXPECT_EQ(frame->pairedDeviceListbox->GetString(0), "A");
    EXPECT_EQ(frame->pairedDeviceListbox->GetString(1), "B");
    EXPECT_EQ(frame->pairedDeviceListbox->GetSelection(), wxNOT_FOUND);

    frame->pairedDevicesUpdateInd({});
    EXPECT_EQ(frame->pairedDeviceListbox->GetCount(), 0u);
    EXPECT_EQ(log.lines(), (std::vector<std::string>{
                               "update paired list len 3", "Aurel Buds", "Studio Desk", "Phone",
                               "update paired list len 2", "A", "B", "update paired list len 0"}));
}

TEST_F(DevicesTest, NoSelectionNoMenu) {
    showThreeDevices();
    EXPECT_EQ(frame->contextMenuForSelection(), nullptr);
}

TEST_F(DevicesTest, ConnectionLabelFollowsRowAndSourceState) {
    struct Case {
        int row;
        std::optional<int> sourceState;
        const char* label;
    };
    // Row 0 offers Disconnect in states 4 and 6, but Connect in state 3 or with no state; row 2
    // offers Connect even in state 6.
    const Case cases[] = {{0, 6, "Disconnect"},
                          {0, 4, "Disconnect"},
                          {0, 3, "Connect"},
                          {2, 6, "Connect"},
                          {0, std::nullopt, "Connect"}};
    showThreeDevices();
    for (const Case& c : cases) {
        ON_CALL(commands, getSourceState()).WillByDefault(Return(c.sourceState));
        frame->pairedDeviceListbox->SetSelection(c.row);
        const auto menu = frame->contextMenuForSelection();
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(menu->index, c.row);
        EXPECT_EQ(menu->GetLabelText(PopMenu::CONNECTION), c.label) << c.row;
        EXPECT_EQ(menu->GetLabelText(PopMenu::DELETE_DEVICE), "Delete");
    }
}

TEST_F(DevicesTest, MenuItemsActOnTheRowSelectedWhenTheMenuWasBuilt) {
    showThreeDevices();
    frame->pairedDeviceListbox->SetSelection(2);
    const auto menu = frame->contextMenuForSelection();
    frame->pairedDeviceListbox->SetSelection(0);
    // Both commands must carry 2, the row the menu was built for, although row 0 is selected when
    // the items are chosen.
    EXPECT_CALL(commands, clearIndexedDevice(2));
    EXPECT_CALL(commands, toggleConnection(2));
    choose(*menu, PopMenu::DELETE_DEVICE);
    choose(*menu, PopMenu::CONNECTION);
}

TEST_F(DevicesTest, ButtonsSendWithoutChangingTheList) {
    showThreeDevices();
    EXPECT_CALL(commands, setNewPairing());
    EXPECT_CALL(commands, clearAllPairedDevices());
    clickButton(frame->newPairingButton);
    clickButton(frame->clearAllButton);
    EXPECT_EQ(frame->pairedDeviceListbox->GetCount(), 3u);
}

}  // namespace

}  // namespace lumvara
