#include "link/VeskInterface.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "protocol/VeskFields.hpp"
#include "protocol/VeskLog.hpp"
#include "protocol/VeskMsgBe.hpp"

namespace {

std::string joinedHardwareIds(const std::vector<SerialPortInfo>& ports) {
    std::string joined = "[";
    for (const SerialPortInfo& port : ports) {
        if (joined.size() > 1) joined += ", ";
        joined += port.hardwareId;
    }
    return joined + "]";
}

// The line as it is logged: its text without the CR LF, and never with a
// broadcast key. A line that is not UTF-8 text throws, and is not sent.
std::string loggedLine(const VeskMessage& msg) {
    if (msg.header == VeskMsgBe::HEADER) return "BC:BE";
    std::string line = vesk_fields::readStrictText(msg.bytes, 0);
    if (line.ends_with("\r\n")) line.resize(line.size() - 2);
    return line;
}

// Logs the error being handled, whatever was thrown.
void logCurrentError() {
    try {
        throw;
    } catch (const std::exception& error) {
        veskLog(error.what());
    } catch (...) {
        veskLog("unknown error");
    }
}

#if defined(__MINGW32__)
// Short slices rather than a condition_variable_any waiting on the stop token:
// with mingw-w64's libstdc++ 12 its stop_callback can miss the requester's
// wake-up and hang the link thread for good once a stop is requested.
void sleepUnlessStopped(std::chrono::milliseconds duration, const std::stop_token& stop) {
    constexpr std::chrono::steady_clock::duration SLICE = std::chrono::milliseconds(10);
    const auto deadline = std::chrono::steady_clock::now() + duration;
    while (!stop.stop_requested()) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return;
        std::this_thread::sleep_for(std::min(SLICE, deadline - now));
    }
}
#else
// The pause wakes once: when it ends, or at once when a stop is requested.
// The link thread pauses like this every second while no dongle is plugged
// in, so it must not poll.
void sleepUnlessStopped(std::chrono::milliseconds duration, const std::stop_token& stop) {
    std::mutex mutex;
    std::condition_variable_any wakeUp;
    std::unique_lock lock(mutex);
    wakeUp.wait_for(lock, stop, duration, [] { return false; });
}
#endif

}  // namespace

VeskInterface::VeskInterface(VeskInterfaceDelegate& delegate,
                             std::unique_ptr<SerialFacility> facility, VeskLinkTiming timing)
    : delegate(delegate), facility(std::move(facility)), timing(timing) {}

void VeskInterface::run(std::stop_token stop) {
    while (!stop.stop_requested()) {
        try {
            if (monitor_port()) {
                readLoop(stop);
            } else {
                reset();
            }
        } catch (...) {
            // An observer failing inside a reset must not end the link thread.
            logCurrentError();
        }
        veskLog("sleep for 1 second");
        sleepUnlessStopped(timing.discoveryPause, stop);
    }
}

bool VeskInterface::monitor_port() {
    std::vector<SerialPortInfo> qualifying;
    try {
        for (SerialPortInfo& info : facility->listPorts()) {
            if (std::regex_search(info.hardwareId, portPattern))
                qualifying.push_back(std::move(info));
        }
    } catch (...) {
        // Enumeration failing is like finding nothing; the next pass tries again.
        logCurrentError();
        return false;
    }
    veskLog({"monitor_port: ports ", joinedHardwareIds(qualifying)});

    if (qualifying.empty()) {
        if (port_opened) {
            veskLog("monitor_port: no port exists");
            reset();
        }
        return false;
    }
    if (port_opened) return false;

    const SerialPortInfo& chosen = qualifying.front();
    port_name = chosen.name;
    veskLog({"monitor_port: try open ", chosen.name});
    try {
        std::unique_ptr<SerialPort> opened = facility->open(chosen, LINE_SETTINGS);
        {
            std::lock_guard guard(portLock);
            port = std::move(opened);
            port_opened = port && port->isOpen();
        }
        received.clear();
        if (port_opened) delegate.interfaceState(true, port_name);
        return port_opened;
    } catch (...) {
        logCurrentError();
        reset();
        return false;
    }
}

void VeskInterface::reset() {
    veskLog("VeskInterface: reset");
    {
        std::lock_guard guard(portLock);
        if (port_opened) {
            veskLog("VeskInterface: close port");
            try {
                port->close();
            } catch (...) {
                logCurrentError();
            }
        }
        port_opened = false;
        port.reset();
    }
    received.clear();
    delegate.interfaceState(false, std::nullopt);
}

void VeskInterface::sendMsg(const VeskMessage& msg) {
    std::lock_guard guard(portLock);
    if (!port || !port->isOpen()) return;
    try {
        veskLog({"VeskInterface: send ", loggedLine(msg)});
        port->write(msg.bytes);
    } catch (...) {
        logCurrentError();
    }
}

// Only this thread replaces or closes the port, so it reads `port` unlocked.
bool VeskInterface::portPresentAndOpen() const {
    return port && port->isOpen();
}

void VeskInterface::readLoop(const std::stop_token& stop) {
    while (portPresentAndOpen() && !stop.stop_requested()) {
        try {
            if (bytesWaiting() > 0) {
                veskLog("VeskInterface: got some msgs");
                std::string line = readLine();
                line.resize(line.size() >= 2 ? line.size() - 2 : 0);
                std::unique_ptr<VeskMessage> message = parser.run(line);
                // A line the parser rejects ends the reading; the next
                // discovery pass closes the port and a later one reopens it.
                if (!message) return;
                delegate.handleMessage(*message);
            }
            waitBetweenLines();
        } catch (...) {
            logCurrentError();
            reset();
        }
    }
}

std::size_t VeskInterface::bytesWaiting() {
    if (!received.empty()) return received.size();
    return port->bytesWaiting();
}

std::string VeskInterface::readLine() {
    const auto deadline = std::chrono::steady_clock::now() + timing.readTimeout;
    char chunk[MAX_LINE_BYTES];
    for (;;) {
        // A line ends at its CR LF, or after MAX_LINE_BYTES however the bytes arrived.
        std::size_t end = received.find("\r\n");
        if (end != std::string::npos && end + 2 <= MAX_LINE_BYTES) {
            end += 2;
        } else {
            end = received.size() >= MAX_LINE_BYTES ? MAX_LINE_BYTES : std::string::npos;
        }
        if (end != std::string::npos) {
            std::string line = received.substr(0, end);
            received.erase(0, end);
            return line;
        }
        auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (remaining.count() <= 0) return std::exchange(received, {});
        std::size_t count = port->read(chunk, sizeof chunk, remaining);
        received.append(chunk, count);
    }
}

void VeskInterface::waitBetweenLines() {
    if (timing.pacing == VeskReadPacing::FixedPause) {
        std::this_thread::sleep_for(timing.fixedPause);
    } else if (received.empty()) {
        // Only a reset closes the port, and a reset ends the read loop first.
        port->waitReadable(timing.maxPortWait);
    }
}
