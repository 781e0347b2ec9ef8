#include "link/VeskInterface.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "protocol/VeskFields.hpp"
#include "protocol/VeskLog.hpp"
#include "protocol/VeskMsgBe.hpp"

namespace lumvara {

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

// No stop callback interrupts the port's waits either, for the same reason
// (its removal can wait for good on a callback running elsewhere): the link
// thread waits on the port in slices and looks at the stop token between.
constexpr bool STOP_INTERRUPTS_PORT_WAITS = false;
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

constexpr bool STOP_INTERRUPTS_PORT_WAITS = true;
#endif

std::chrono::milliseconds portWaitSlice(std::chrono::milliseconds wanted) {
    return std::min(wanted, VeskInterface::PORT_WAIT_SLICE);
}

}  // namespace

VeskInterface::VeskInterface(VeskInterfaceDelegate& delegate,
                             std::unique_ptr<SerialFacility> facility, VeskLinkTiming timing,
                             std::unique_ptr<DeviceMonitor> deviceMonitor)
    : delegate(delegate),
      facility(std::move(facility)),
      timing(timing),
      deviceMonitor(std::move(deviceMonitor)) {}

void VeskInterface::run(std::stop_token stop) {
    // The port's waits last up to a second and a line's read up to two; the
    // interruption ends them as soon as a stop is requested.
    std::optional<std::stop_callback<std::function<void()>>> interruptPort;
    if (STOP_INTERRUPTS_PORT_WAITS) {
        interruptPort.emplace(stop, [this] {
            std::lock_guard guard(portLock);
            if (port) port->interruptWait();
        });
    }
    const ScanLog::Running passLines(scanLog);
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
        passStartedAtOnce = std::exchange(nextPassAtOnce, false);
        if (passStartedAtOnce) {
            scanLog.line({"monitor_port: the next port at once"});
            scanLog.endPass();
            continue;
        }
        scanLog.line({"sleep for 1 second"});
        scanLog.endPass();
        const std::chrono::milliseconds pause =
            lastPassFoundPortHeld ? timing.portHeldPause : timing.discoveryPause;
        if (!deviceMonitor) {
            sleepUnlessStopped(pause, stop);
        } else if (deviceMonitor->waitForChange(pause, stop)) {
            veskLog("DeviceMonitor: a serial device came or went");
        }
    }
}

bool VeskInterface::monitor_port() {
    lastPassFoundPortHeld = false;
    std::vector<SerialPortInfo> qualifying;
    try {
        for (SerialPortInfo& info : facility->listPorts()) {
            if (std::regex_search(info.hardwareId, portPattern))
                qualifying.push_back(std::move(info));
        }
    } catch (...) {
        // Enumeration failing is like finding nothing; the next pass tries again.
        logScanError();
        return false;
    }
    scanLog.line({"monitor_port: ports ", joinedHardwareIds(qualifying)});
    // A busy or forbidden port that went away is reported again when it is
    // back and still so.
    const auto gone = [&](const std::string& path) {
        return std::none_of(qualifying.begin(), qualifying.end(),
                            [&](const SerialPortInfo& info) { return info.path == path; });
    };
    std::erase_if(busyPaths, gone);
    std::erase_if(forbiddenPaths, gone);

    qualifyingCount = qualifying.size();
    if (failedPath) {
        const auto failed =
            std::find_if(qualifying.begin(), qualifying.end(),
                         [&](const SerialPortInfo& info) { return info.path == *failedPath; });
        if (failed != qualifying.end())
            std::rotate(qualifying.begin(), std::next(failed), qualifying.end());
        failedPath.reset();
    }

    if (qualifying.empty()) {
        if (port_opened) {
            veskLog("monitor_port: no port exists");
            reset();
        }
        return false;
    }
    if (port_opened) return false;

    std::optional<std::string> firstBusy;
    std::optional<SerialPortInfo> firstForbidden;
    bool failed = false;
    for (const SerialPortInfo& candidate : qualifying) {
        port_name = candidate.name;
        scanLog.line({"monitor_port: try open ", candidate.name});
        try {
            return openPort(candidate);
        } catch (const SerialPortInUse&) {
            noteBusyPort(candidate);
            if (!firstBusy) firstBusy = candidate.name;
        } catch (const SerialPortNotPermitted&) {
            logScanError();
            noteForbiddenPort(candidate);
            if (!firstForbidden) firstForbidden = candidate;
        } catch (...) {
            logScanError();
            failed = true;
            break;
        }
    }
    // The loop's reset ends these passes; a second one here would tell the
    // observer the dongle is missing rather than held or forbidden.
    if (firstBusy) {
        port_name = firstBusy;
        lastPassFoundPortHeld = true;
        delegate.portInUse(*firstBusy);
        return false;
    }
    if (firstForbidden) {
        port_name = firstForbidden->name;
        delegate.portNotPermitted(firstForbidden->path);
        return false;
    }
    if (failed) reset();
    return false;
}

bool VeskInterface::openPort(const SerialPortInfo& info) {
    std::unique_ptr<SerialPort> opened = facility->open(info, LINE_SETTINGS);
    openedPath = info.path;
    busyPaths.erase(info.path);
    forbiddenPaths.erase(info.path);
    scanLog.news();
    {
        std::lock_guard guard(portLock);
        port = std::move(opened);
        port_opened = port && port->isOpen();
        lastWriteFailed = false;
        // A write that failed part-way before the last reset left the dongle
        // holding half a line, which would swallow our first one. Ending it
        // here, under the lock, puts these bytes before any command's; a
        // failure is the open's, and the pass's reset closes the port.
        if (port_opened) {
            veskLog("VeskInterface: end any half line");
            port->write(HALF_LINE_END);
        }
    }
    received.clear();
    if (port_opened) delegate.interfaceState(true, port_name);
    return port_opened;
}

// Once per spell of being busy, not on every pass.
void VeskInterface::noteBusyPort(const SerialPortInfo& info) {
    if (!busyPaths.insert(info.path).second) return;
    scanLog.news();
    veskLog({"monitor_port: ", info.path, " is in use by another program"});
}

// Once per spell of being forbidden, like a busy port.
void VeskInterface::noteForbiddenPort(const SerialPortInfo& info) {
    if (!forbiddenPaths.insert(info.path).second) return;
    scanLog.news();
    veskLog({"monitor_port: this user may not open ", info.path});
}

// An error that a pass would otherwise repeat every second.
void VeskInterface::logScanError() {
    try {
        throw;
    } catch (const std::exception& error) {
        scanLog.line({error.what()});
    } catch (...) {
        scanLog.line({"unknown error"});
    }
}

void VeskInterface::reset() {
    scanLog.line({"VeskInterface: reset"});
    {
        std::lock_guard guard(portLock);
        if (port_opened) {
            scanLog.news();
            veskLog("VeskInterface: close port");
            try {
                port->close();
            } catch (...) {
                logCurrentError();
            }
        }
        port_opened = false;
        lastWriteFailed = false;
        port.reset();
    }
    received.clear();
    delegate.interfaceState(false, std::nullopt);
}

// Runs under the state machine's lock, so it leaves the reset after a failed
// write to the link thread, which it wakes.
void VeskInterface::sendMsg(const VeskMessage& msg) {
    std::lock_guard guard(portLock);
    if (!port || !port->isOpen()) return;
    std::string logged;
    try {
        logged = loggedLine(msg);
    } catch (...) {
        logCurrentError();
        return;
    }
    veskLog({"VeskInterface: send ", logged});
    try {
        port->write(msg.bytes);
    } catch (...) {
        logCurrentError();
        lastWriteFailed = true;
        port->interruptWait();
    }
}

// Only this thread replaces or closes the port, so it reads `port` unlocked.
bool VeskInterface::portPresentAndOpen() const {
    return port && port->isOpen();
}

bool VeskInterface::writeFailed() {
    std::lock_guard guard(portLock);
    return lastWriteFailed;
}

// Why a wait on the port may have ended early.
bool VeskInterface::interrupted(const std::stop_token& stop) {
    return stop.stop_requested() || writeFailed();
}

void VeskInterface::readLoop(const std::stop_token& stop) {
    while (portPresentAndOpen() && !stop.stop_requested()) {
        try {
            // A half-written line leaves the dongle's parser out of step.
            if (writeFailed()) throw SerialError("VeskInterface: a write failed");
            if (bytesWaiting() > 0) {
                veskLog("VeskInterface: got some msgs");
                std::optional<std::string> line = readLine(stop);
                if (!line) continue;
                line->resize(line->size() >= 2 ? line->size() - 2 : 0);
                std::unique_ptr<VeskMessage> message = parser.run(*line);
                // A line the parser rejects ends the reading; the next
                // discovery pass closes the port and a later one reopens it.
                if (!message) return;
                delegate.handleMessage(*message);
                // A dongle that keeps talking while it leaves a reply out
                // must not keep the reply's time from running out.
                delegate.replyWaitLeft(std::chrono::steady_clock::now());
                // What is left may hold the next line already; the wait comes
                // when nothing is.
                if (timing.pacing == VeskReadPacing::WaitOnPort) continue;
            }
            waitForNextLine();
        } catch (...) {
            logCurrentError();
            failedPath = openedPath;
            nextPassAtOnce = qualifyingCount > 1 && !passStartedAtOnce;
            reset();
        }
    }
}

std::size_t VeskInterface::bytesWaiting() {
    if (!received.empty()) return received.size();
    return port->bytesWaiting();
}

// The next line, or nothing when a stop or a failed write interrupted the read.
std::optional<std::string> VeskInterface::readLine(const std::stop_token& stop) {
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
        std::size_t count = port->read(chunk, sizeof chunk, portWaitSlice(remaining));
        if (count == 0 && interrupted(stop)) return std::nullopt;
        received.append(chunk, count);
    }
}

// The observer may be waiting for a reply that is due sooner than the loop's
// own pace; it throws once the reply is overdue, which resets the link.
void VeskInterface::waitForNextLine() {
    const bool fixedPause = timing.pacing == VeskReadPacing::FixedPause;
    std::chrono::milliseconds longest = fixedPause ? timing.fixedPause : timing.maxPortWait;
    if (auto left = delegate.replyWaitLeft(std::chrono::steady_clock::now()))
        longest = std::clamp(*left, std::chrono::milliseconds(0), longest);
    if (fixedPause) {
        std::this_thread::sleep_for(longest);
    } else {
        // Only a reset closes the port, and a reset ends the read loop first.
        port->waitReadable(portWaitSlice(longest));
    }
}

}  // namespace lumvara
