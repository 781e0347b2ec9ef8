#pragma once
// A real main frame over a recorder of the commands it sends.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/bitmap.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/image.h>

#include "app/MainFrame.hpp"
#include "link/VeskCommands.hpp"

namespace lumvara {

class MockCommands : public VeskCommands {
  public:
    MOCK_METHOD(void, setAudioMode, (int mode), (override));
    MOCK_METHOD(void, setPreferLea, (bool enable), (override));
    MOCK_METHOD(void, setPublicBroadcast, (bool enable), (override));
    MOCK_METHOD(void, setBroadcastHighQuality, (bool enable), (override));
    MOCK_METHOD(void, setBroadcastEncrypt, (bool enable), (override));
    MOCK_METHOD(void, setBroadcastName, (const std::string& name), (override));
    MOCK_METHOD(void, setBroadcastKey, (const std::string& key), (override));
    MOCK_METHOD(void, setNewPairing, (), (override));
    MOCK_METHOD(void, clearAllPairedDevices, (), (override));
    MOCK_METHOD(void, clearIndexedDevice, (int index), (override));
    MOCK_METHOD(void, toggleConnection, (int index), (override));
    MOCK_METHOD(void, enableLed, (bool enable), (override));
    MOCK_METHOD(void, enableAptxLossless, (bool enable), (override));
    MOCK_METHOD(void, enableGattClient, (bool enable), (override));
    MOCK_METHOD(std::optional<int>, getSourceState, (), (const, override));
    MOCK_METHOD(bool, isConnected, (), (const, override));
};

// Switch bitmaps told apart by colour.
inline wxBitmap solidBitmap(const wxColour& colour) {
    wxImage image(44, 22);
    image.SetRGB(wxRect(0, 0, 44, 22), colour.Red(), colour.Green(), colour.Blue());
    return wxBitmap(image);
}

inline const wxColour ON_COLOUR(0, 200, 0);
inline const wxColour OFF_COLOUR(200, 0, 0);

inline wxColour colourOf(const wxBitmap& bitmap) {
    const wxImage image = bitmap.ConvertToImage();
    return wxColour(image.GetRed(1, 1), image.GetGreen(1, 1), image.GetBlue(1, 1));
}

inline VendorEndpoints testVendor() {
    return VendorEndpoints{"https://vendor.test"};
}

class GuiFixture : public testing::Test {
  protected:
    // In SetUp, so that what a derived fixture sets up exists before the frame.
    void SetUp() override {
        ON_CALL(commands, isConnected()).WillByDefault(testing::Return(true));
        // The real icon and logo, the build's copies; switch bitmaps of the test's own.
        frame = new MainFrame(
            commands, {LUMVARA_BUILD_DIR, {solidBitmap(ON_COLOUR), solidBitmap(OFF_COLOUR)}},
            testVendor(), upgrades);
        frame->Show();
        settle();
    }
    void TearDown() override {
        if (frame) frame->Destroy();
        settle();
    }

    // Lets pending events, posted calls and deletions run.
    static void settle() {
        for (int round = 0; round < 3; ++round) {
            wxTheApp->ProcessPendingEvents();
            wxTheApp->ProcessIdle();
        }
    }

    // What a click on a check box delivers: the tick mark already flipped.
    static void clickCheckBox(wxCheckBox* box);
    static void clickButton(wxButton* button);

    testing::NiceMock<MockCommands> commands;
    UpgradeThreadSlot* upgrades = nullptr;  // a derived fixture's, for an upgrade button
    MainFrame* frame = nullptr;
};

inline void GuiFixture::clickCheckBox(wxCheckBox* box) {
    box->SetValue(!box->GetValue());
    wxCommandEvent event(wxEVT_CHECKBOX, box->GetId());
    event.SetEventObject(box);
    event.SetInt(box->GetValue());
    box->GetEventHandler()->ProcessEvent(event);
}

inline void GuiFixture::clickButton(wxButton* button) {
    wxCommandEvent event(wxEVT_BUTTON, button->GetId());
    event.SetEventObject(button);
    button->GetEventHandler()->ProcessEvent(event);
}

}  // namespace lumvara
