// Windows, under wine: start at login as the Run value in the user's
// registry, and the device monitor woken by WM_DEVICECHANGE.

#include <windows.h>

#include <dbt.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "autostart/Autostart.hpp"
#include "link/DeviceMonitor.hpp"

namespace lumvara {
namespace {

using namespace std::chrono_literals;

constexpr const wchar_t* RUN_KEY = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// The Run value "Lumvara", or nothing.
std::optional<std::wstring> runValue() {
    DWORD bytes = 0;
    if (RegGetValueW(HKEY_CURRENT_USER, RUN_KEY, L"Lumvara", RRF_RT_REG_SZ, nullptr, nullptr,
                     &bytes) != ERROR_SUCCESS)
        return std::nullopt;
    std::wstring value(bytes / sizeof(wchar_t), L'\0');
    if (RegGetValueW(HKEY_CURRENT_USER, RUN_KEY, L"Lumvara", RRF_RT_REG_SZ, nullptr, value.data(),
                     &bytes) != ERROR_SUCCESS)
        return std::nullopt;
    value.resize(wcslen(value.c_str()));
    return value;
}

std::wstring thisProgram() {
    std::vector<wchar_t> path(MAX_PATH * 4);
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    return std::wstring(path.data(), length);
}

TEST(WindowsAutostartTest, TheRunValueIsWrittenAndRemoved) {
    ASSERT_EQ(setStartAtLogin(false), std::nullopt);
    EXPECT_FALSE(startsAtLogin());
    EXPECT_EQ(runValue(), std::nullopt);

    ASSERT_EQ(setStartAtLogin(true), std::nullopt);
    EXPECT_TRUE(startsAtLogin());
    EXPECT_EQ(runValue(), L"\"" + thisProgram() + L"\" --hidden");

    // Removed elsewhere (the system's startup settings): the check reads that.
    ASSERT_EQ(RegDeleteKeyValueW(HKEY_CURRENT_USER, RUN_KEY, L"Lumvara"), ERROR_SUCCESS);
    EXPECT_FALSE(startsAtLogin());

    ASSERT_EQ(setStartAtLogin(true), std::nullopt);
    ASSERT_EQ(setStartAtLogin(false), std::nullopt);
    EXPECT_EQ(runValue(), std::nullopt);
    EXPECT_FALSE(startsAtLogin());
    EXPECT_EQ(setStartAtLogin(false), std::nullopt);
}

// The monitor's message-only window, as the system finds it to deliver.
HWND monitorWindow() {
    for (int attempt = 0; attempt < 500; ++attempt) {
        if (HWND found = FindWindowExW(HWND_MESSAGE, nullptr, L"LumvaraDeviceMonitor", nullptr))
            return found;
        std::this_thread::sleep_for(10ms);
    }
    return nullptr;
}

TEST(WindowsDeviceMonitorTest, AComPortArrivingOrLeavingEndsTheWait) {
    const std::unique_ptr<DeviceMonitor> monitor = makeSystemDeviceMonitor();
    EXPECT_FALSE(monitor->waitForChange(0ms, {}));
    const HWND window = monitorWindow();
    ASSERT_NE(window, nullptr);
    for (WPARAM change : {WPARAM(DBT_DEVICEARRIVAL), WPARAM(DBT_DEVICEREMOVECOMPLETE)}) {
        SendMessageW(window, WM_DEVICECHANGE, change, 0);
        EXPECT_TRUE(monitor->waitForChange(5s, {}));
        EXPECT_FALSE(monitor->waitForChange(0ms, {}));
    }
    // Other device news is no reason for a pass.
    SendMessageW(window, WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0);
    EXPECT_FALSE(monitor->waitForChange(0ms, {}));
    std::stop_source stop;
    stop.request_stop();
    EXPECT_FALSE(monitor->waitForChange(1h, stop.get_token()));
}

}  // namespace
}  // namespace lumvara
