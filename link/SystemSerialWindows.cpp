// Windows: SetupAPI for the port list, the communications API with overlapped
// I/O so that the link thread can wait for bytes while another thread writes.
#include <windows.h>
// clang-format off
#include <initguid.h>
#include <devguid.h>
#include <devpkey.h>
#include <setupapi.h>
#include <cfgmgr32.h>
// clang-format on

#include <algorithm>
#include <array>
#include <mutex>
#include <optional>

#include "link/SystemSerial.hpp"
#include "link/WindowsErrorText.hpp"

namespace lumvara {

namespace {

std::string lastErrorText(const std::string& what) {
    return what + ": " + windowsErrorText(GetLastError());
}

class Event {
  public:
    explicit Event(BOOL manualReset) : handle(CreateEventA(nullptr, manualReset, FALSE, nullptr)) {
        if (handle == nullptr) throw SerialError(lastErrorText("could not create an event"));
    }
    ~Event() { CloseHandle(handle); }
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;
    HANDLE get() const { return handle; }

  private:
    HANDLE handle;
};

class Overlapped {
  public:
    Overlapped() { state.hEvent = event.get(); }
    Overlapped(const Overlapped&) = delete;
    Overlapped& operator=(const Overlapped&) = delete;
    // For a request about to start.
    OVERLAPPED* fresh() {
        ResetEvent(state.hEvent);
        return &state;
    }
    // For the request already started.
    OVERLAPPED* current() { return &state; }
    HANDLE completed() const { return state.hEvent; }

  private:
    Event event{TRUE};
    OVERLAPPED state{};
};

// One write handed to the driver: the driver uses both the request and the
// bytes until the write finishes, so they stay together in the slot until then.
struct WriteSlot {
    Overlapped request;
    std::string bytes;
};

// The writes started and not looked at yet, oldest first. The slots are
// fixed, so their events live as long as the port and a thread may wait on
// one without holding the port's lock. The port guards it with its lock.
class PendingWrites {
  public:
    // A USB CDC port keeps each write pending for about a USB frame even when
    // the dongle reads, so a few in flight are normal; this many are not.
    static constexpr std::size_t CAPACITY = 16;

    bool empty() const { return count == 0; }
    bool full() const { return count == CAPACITY; }
    // Where the next write goes; push() once it has started.
    WriteSlot& next() { return slots[(first + count) % CAPACITY]; }
    void push() { ++count; }
    WriteSlot& oldest() { return slots[first]; }
    void pop() {
        first = (first + 1) % CAPACITY;
        --count;
    }

  private:
    std::array<WriteSlot, CAPACITY> slots;
    std::size_t first = 0;
    std::size_t count = 0;
};

// An open COM port. The link thread reads and waits; write() comes from any
// thread under the link's port lock, and close() from the link thread only,
// never during its own waits. The pending writes are what the two sides
// share, under writesLock.
class WindowsSerialPort : public SerialPort {
  public:
    WindowsSerialPort(const std::string& path, const SerialLineSettings& settings) {
        std::string device = path.starts_with("\\\\.\\") ? path : "\\\\.\\" + path;
        handle = CreateFileA(device.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                             OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            const DWORD error = GetLastError();
            // A COM port another program holds reports access denied, not
            // the sharing violation that a file would.
            if (error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED) {
                throw SerialPortInUse("could not open port " + path +
                                      ": in use by another program");
            }
            throw SerialError("could not open port " + path + ": " + windowsErrorText(error));
        }
        try {
            configure(settings);
        } catch (...) {
            CloseHandle(handle);
            throw;
        }
    }
    ~WindowsSerialPort() override { close(); }

    bool isOpen() const override { return handle != INVALID_HANDLE_VALUE; }

    std::size_t bytesWaiting() override {
        DWORD errors = 0;
        COMSTAT status{};
        if (!ClearCommError(handle, &errors, &status))
            throw SerialError(lastErrorText("polling the port failed"));
        return status.cbInQue;
    }

    std::size_t read(char* buffer, std::size_t capacity,
                     std::chrono::milliseconds timeout) override {
        throwIfWriteFailed();
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        // A line error also ends a wait, so wait again until the time is up.
        while (bytesWaiting() == 0) {
            auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (remaining.count() <= 0 || !waitForEvent(remaining)) return 0;
        }
        // The time-outs of the port make ReadFile return what has arrived.
        DWORD count = 0;
        OVERLAPPED* request = reading.fresh();
        if (!ReadFile(handle, buffer, static_cast<DWORD>(capacity), nullptr, request) &&
            GetLastError() != ERROR_IO_PENDING) {
            throw SerialError(lastErrorText("read failed"));
        }
        if (!GetOverlappedResult(handle, request, &count, TRUE)) {
            throw SerialError(lastErrorText("read failed"));
        }
        return count;
    }

    void waitReadable(std::chrono::milliseconds timeout) override {
        throwIfWriteFailed();
        if (bytesWaiting() == 0) waitForEvent(timeout);
    }

    void interruptWait() override { SetEvent(wakeUp.get()); }

    // Starts the write and returns: a dongle that stops reading must not hold
    // up the caller (the GUI thread among them). The outcome is looked at by
    // a later write or by the link thread's waits.
    void write(std::string_view bytes) override {
        std::lock_guard guard(writesLock);
        if (auto failure = reapWrites()) throw SerialError(*failure);
        if (writes.full()) throw SerialError(NOT_READING);
        WriteSlot& slot = writes.next();
        slot.bytes.assign(bytes);
        // A write that completes at once is reaped like any other.
        if (!WriteFile(handle, slot.bytes.data(), static_cast<DWORD>(slot.bytes.size()), nullptr,
                       slot.request.fresh()) &&
            GetLastError() != ERROR_IO_PENDING) {
            throw SerialError(lastErrorText("write failed"));
        }
        writes.push();
    }

    // The pending writes are cancelled rather than left to time out: their
    // requests and bytes are freed with the port.
    void close() override {
        if (handle == INVALID_HANDLE_VALUE) return;
        {
            std::lock_guard guard(writesLock);
            for (; !writes.empty(); writes.pop()) {
                DWORD ignored = 0;
                OVERLAPPED* request = writes.oldest().request.current();
                CancelIoEx(handle, request);
                GetOverlappedResult(handle, request, &ignored, TRUE);
            }
        }
        CloseHandle(handle);
        handle = INVALID_HANDLE_VALUE;
    }

  private:
    // Waits for a byte or a line error; false when interruptWait ended the
    // wait, which then wins over bytes that arrived at the same time. The
    // oldest pending write ends the wait too, so that a dongle that stops
    // reading is noticed when no other write follows.
    bool waitForEvent(std::chrono::milliseconds timeout) {
        DWORD events = 0;
        OVERLAPPED* request = waiting.fresh();
        if (WaitCommEvent(handle, &events, request)) return true;
        if (GetLastError() != ERROR_IO_PENDING)
            throw SerialError(lastErrorText("waiting on the port failed"));
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        std::optional<std::string> failure;
        DWORD woken = WAIT_TIMEOUT;
        for (;;) {
            HANDLE ends[3] = {wakeUp.get(), waiting.completed(), oldestWriteFinished()};
            const DWORD endCount = ends[2] == nullptr ? 2 : 3;
            woken = WaitForMultipleObjects(endCount, ends, FALSE, millisecondsUntil(deadline));
            if (woken != WAIT_OBJECT_0 + 2) break;
            std::lock_guard guard(writesLock);
            failure = reapWrites();
            if (failure) break;
        }
        // The request must be over before its OVERLAPPED is used again or freed
        // with the port, the throw below included.
        if (woken != WAIT_OBJECT_0 + 1) CancelIoEx(handle, request);
        DWORD ignored = 0;
        GetOverlappedResult(handle, request, &ignored, TRUE);
        if (failure) throw SerialError(*failure);
        return woken != WAIT_OBJECT_0;
    }

    static DWORD millisecondsUntil(std::chrono::steady_clock::time_point deadline) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        return static_cast<DWORD>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
    }

    // The event the oldest pending write sets when it finishes, or none. It
    // stays valid once the lock is released, the slots being fixed; when a
    // write reaps or reuses the slot meanwhile, the wait ends early or late
    // and the next look finds the new oldest.
    HANDLE oldestWriteFinished() {
        std::lock_guard guard(writesLock);
        return writes.empty() ? nullptr : writes.oldest().request.completed();
    }

    void throwIfWriteFailed() {
        std::lock_guard guard(writesLock);
        if (auto failure = reapWrites()) throw SerialError(*failure);
    }

    // Looks at the finished writes in order, never waiting; the first one still
    // going ends the look. A write that failed or came up short (the driver
    // ends a write the dongle does not take after WRITE_TIMEOUT_MS) left a
    // half line in the dongle, so the failure stays until the port is closed.
    // Called with writesLock held.
    std::optional<std::string> reapWrites() {
        while (!writeFailure && !writes.empty()) {
            WriteSlot& slot = writes.oldest();
            DWORD count = 0;
            if (!GetOverlappedResult(handle, slot.request.current(), &count, FALSE)) {
                if (GetLastError() == ERROR_IO_INCOMPLETE) break;
                writeFailure = lastErrorText("write failed");
            } else if (count != slot.bytes.size()) {
                writeFailure = NOT_READING;
            }
            writes.pop();
        }
        return writeFailure;
    }

    void configure(const SerialLineSettings& settings) {
        DCB control{};
        control.DCBlength = sizeof control;
        if (!GetCommState(handle, &control))
            throw SerialError(lastErrorText("could not configure port"));
        control.BaudRate = static_cast<DWORD>(settings.baudRate);
        control.ByteSize = static_cast<BYTE>(settings.dataBits);
        control.StopBits = settings.stopBits == 2 ? TWOSTOPBITS : ONESTOPBIT;
        control.Parity = NOPARITY;
        control.fBinary = TRUE;
        control.fParity = FALSE;
        control.fOutxCtsFlow = FALSE;
        control.fOutxDsrFlow = FALSE;
        control.fDtrControl = DTR_CONTROL_ENABLE;
        control.fRtsControl = RTS_CONTROL_ENABLE;
        control.fOutX = FALSE;
        control.fInX = FALSE;
        control.fAbortOnError = FALSE;
        if (!SetCommState(handle, &control))
            throw SerialError(lastErrorText("could not configure port"));
        COMMTIMEOUTS timeouts{};
        timeouts.ReadIntervalTimeout = MAXDWORD;  // return at once with what has arrived
        // A write the dongle does not take ends with fewer bytes written,
        // which the next write or the link thread's wait then reports.
        timeouts.WriteTotalTimeoutConstant = WRITE_TIMEOUT_MS;
        if (!SetCommTimeouts(handle, &timeouts) || !SetCommMask(handle, EV_RXCHAR | EV_ERR)) {
            throw SerialError(lastErrorText("could not configure port"));
        }
    }

    static constexpr DWORD WRITE_TIMEOUT_MS = 1000;
    static constexpr const char* NOT_READING = "write failed: the dongle is not reading";

    HANDLE handle = INVALID_HANDLE_VALUE;
    Overlapped reading, waiting;
    // Auto-reset: each interruptWait ends one wait.
    Event wakeUp{FALSE};
    // Never held across the link thread's waits, so that a write never waits
    // for them.
    std::mutex writesLock;
    PendingWrites writes;
    std::optional<std::string> writeFailure;
};

std::string narrow(const wchar_t* text) {
    int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1) return {};
    std::string result(static_cast<std::size_t>(size - 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, result.data(), size, nullptr, nullptr);
    return result;
}

std::string registryProperty(HDEVINFO devices, SP_DEVINFO_DATA& device, DWORD property) {
    wchar_t buffer[512] = L"";
    if (!SetupDiGetDeviceRegistryPropertyW(devices, &device, property, nullptr,
                                           reinterpret_cast<BYTE*>(buffer), sizeof buffer - 2,
                                           nullptr)) {
        return {};
    }
    return narrow(buffer);
}

std::string busReportedName(HDEVINFO devices, SP_DEVINFO_DATA& device) {
    wchar_t buffer[512] = L"";
    DEVPROPTYPE type = 0;
    if (!SetupDiGetDevicePropertyW(devices, &device, &DEVPKEY_Device_BusReportedDeviceDesc, &type,
                                   reinterpret_cast<BYTE*>(buffer), sizeof buffer - 2, nullptr,
                                   0)) {
        return {};
    }
    return narrow(buffer);
}

std::string portName(HDEVINFO devices, SP_DEVINFO_DATA& device) {
    HKEY key = SetupDiOpenDevRegKey(devices, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
    if (key == INVALID_HANDLE_VALUE) return {};
    wchar_t buffer[64] = L"";
    DWORD size = sizeof buffer - 2;
    LONG result = RegQueryValueExW(key, L"PortName", nullptr, nullptr,
                                   reinterpret_cast<BYTE*>(buffer), &size);
    RegCloseKey(key);
    return result == ERROR_SUCCESS ? narrow(buffer) : std::string();
}

std::string instanceId(DEVINST instance) {
    wchar_t buffer[MAX_DEVICE_ID_LEN] = L"";
    if (CM_Get_Device_IDW(instance, buffer, MAX_DEVICE_ID_LEN, 0) != CR_SUCCESS) return {};
    return narrow(buffer);
}

std::string idField(const std::string& id, const std::string& label) {
    std::size_t at = id.find(label);
    return at == std::string::npos ? std::string() : id.substr(at + label.size(), 4);
}

// "USB\VID_0A12&PID_4007\SERIAL"; an interface of a composite device
// ("...&MI_00\...") takes the serial number of its parent.
std::string usbHardwareId(SP_DEVINFO_DATA& device, const std::string& manufacturer,
                          const std::string& product) {
    std::string id = instanceId(device.DevInst);
    if (!id.starts_with("USB\\")) return "n/a";
    std::string serialSource = id;
    DEVINST parent = 0;
    if (id.find("&MI_") != std::string::npos &&
        CM_Get_Parent(&parent, device.DevInst, 0) == CR_SUCCESS) {
        serialSource = instanceId(parent);
    }
    std::string serial = serialSource.substr(serialSource.find_last_of('\\') + 1);
    std::string hardwareId = "USB VID:PID=" + idField(id, "VID_") + ":" + idField(id, "PID_");
    if (!serial.empty()) hardwareId += " SER=" + serial;
    if (!manufacturer.empty()) hardwareId += " MFR=" + manufacturer;
    if (!product.empty()) hardwareId += " PRODUCT=" + product;
    return hardwareId;
}

}  // namespace

std::vector<SerialPortInfo> listSystemSerialPorts() {
    HDEVINFO devices = SetupDiGetClassDevsW(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
    if (devices == INVALID_HANDLE_VALUE)
        throw SerialError(lastErrorText("could not list the serial ports"));
    std::unique_ptr<void, decltype(&SetupDiDestroyDeviceInfoList)> release(
        devices, &SetupDiDestroyDeviceInfoList);
    std::vector<SerialPortInfo> ports;
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    for (DWORD index = 0; SetupDiEnumDeviceInfo(devices, index, &device); ++index) {
        std::string name = portName(devices, device);
        if (!name.starts_with("COM")) continue;  // printer ports share the class
        std::string product = busReportedName(devices, device);
        std::string friendly = registryProperty(devices, device, SPDRP_FRIENDLYNAME);
        ports.push_back(
            {name, friendly.empty() ? name : friendly,
             usbHardwareId(device, registryProperty(devices, device, SPDRP_MFG), product), name});
    }
    std::sort(ports.begin(), ports.end(),
              [](const SerialPortInfo& a, const SerialPortInfo& b) { return a.name < b.name; });
    return ports;
}

std::unique_ptr<SerialPort> openSystemSerialPort(const std::string& path,
                                                 const SerialLineSettings& settings) {
    return std::make_unique<WindowsSerialPort>(path, settings);
}

}  // namespace lumvara
