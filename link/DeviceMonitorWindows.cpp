// The Windows device monitor: a message-only window on a thread of its own
// receives WM_DEVICECHANGE for the COM port device interface and tells the
// link thread through the signalled monitor it is. The monitor owns that
// thread and ends and joins it when destroyed.

#include <windows.h>

#include <dbt.h>

#include <future>
#include <stdexcept>
#include <thread>

#include "link/DeviceMonitor.hpp"
#include "link/WindowsErrorText.hpp"
#include "protocol/VeskLog.hpp"

namespace lumvara {

namespace {

constexpr const wchar_t* WINDOW_CLASS = L"LumvaraDeviceMonitor";
// GUID_DEVINTERFACE_COMPORT, as ntddser.h names it; that header needs the
// driver kit's types.
constexpr GUID COM_PORT_INTERFACE = {
    0x86e0d1e0, 0x8089, 0x11d0, {0x9c, 0xe4, 0x08, 0x00, 0x3e, 0x30, 0x1f, 0x73}};

class WindowsDeviceMonitor : public SignalledDeviceMonitor {
  public:
    // Blocks until the window thread has answered through the promise, so window is set before
    // anyone can destroy the monitor. On failure the thread is joined here, because the destructor
    // does not run for a constructor that throws, and destroying a joinable std::thread terminates
    // the program.
    WindowsDeviceMonitor() {
        std::promise<bool> started;
        std::future<bool> ready = started.get_future();
        thread = std::thread([this, &started] { runWindow(started); });
        if (!ready.get()) {
            thread.join();
            throw std::runtime_error("no window for device changes");
        }
    }
    ~WindowsDeviceMonitor() override {
        // Only the thread that created a window may destroy it, so the request is posted. WM_CLOSE
        // destroys the window, WM_DESTROY posts the quit message, and the message loop then ends,
        // which lets the join return.
        PostMessageW(window, WM_CLOSE, 0, 0);
        thread.join();
    }
    WindowsDeviceMonitor(const WindowsDeviceMonitor&) = delete;
    WindowsDeviceMonitor& operator=(const WindowsDeviceMonitor&) = delete;

  private:
    static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        // Null for the messages that CreateWindowExW itself sends, since runWindow stores the
        // pointer only afterwards.
        auto* self =
            reinterpret_cast<WindowsDeviceMonitor*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        switch (message) {
            case WM_DEVICECHANGE:
                if (self && (wParam == DBT_DEVICEARRIVAL || wParam == DBT_DEVICEREMOVECOMPLETE))
                    self->notifyChange();
                return TRUE;
            case WM_CLOSE:
                DestroyWindow(window);
                return 0;
            case WM_DESTROY:
                PostQuitMessage(0);
                return 0;
            default:
                return DefWindowProcW(window, message, wParam, lParam);
        }
    }

    // Creates the window, pumps its messages and cleans up on one thread, as a window's messages
    // go to the queue of its creating thread. It answers started once on either path, or the
    // constructor would wait forever.
    void runWindow(std::promise<bool>& started) {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = windowProc;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = WINDOW_CLASS;
        // The result goes unchecked: a class still registered by an earlier monitor in this
        // process serves as well, and without any class the window creation below fails.
        RegisterClassExW(&windowClass);
        window = CreateWindowExW(0, WINDOW_CLASS, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                 windowClass.hInstance, nullptr);
        if (!window) {
            veskLog({"DeviceMonitor: ", windowsErrorText(GetLastError())});
            started.set_value(false);
            return;
        }
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        DEV_BROADCAST_DEVICEINTERFACE_W filter{};
        filter.dbcc_size = sizeof filter;
        filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
        filter.dbcc_classguid = COM_PORT_INTERFACE;
        HDEVNOTIFY notification =
            RegisterDeviceNotificationW(window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
        // Not fatal: the window and its loop stay, and the monitor then mostly just waits out its
        // timeouts.
        if (!notification) {
            veskLog({"DeviceMonitor: ", windowsErrorText(GetLastError()),
                     "; a plugged-in dongle is found by the scan alone"});
        }
        started.set_value(true);
        MSG message;
        // GetMessageW gives 0 for the quit message and -1 for an error; both end the loop.
        while (GetMessageW(&message, nullptr, 0, 0) > 0) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        if (notification) UnregisterDeviceNotification(notification);
    }

    HWND window = nullptr;
    std::thread thread;
};

}  // namespace

std::unique_ptr<DeviceMonitor> makeSystemDeviceMonitor() {
    try {
        return std::make_unique<WindowsDeviceMonitor>();
    } catch (const std::exception&) {
        // Keeps the promise of never returning null: with no one to call notifyChange, this
        // monitor is a plain pause.
        return std::make_unique<SignalledDeviceMonitor>();
    }
}

}  // namespace lumvara
