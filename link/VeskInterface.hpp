#pragma once
// The serial connection to the dongle. The link loop runs on the link thread:
// it looks for the dongle's port once per second, reads its lines one at a
// time, hands each parsed message to the delegate, and closes and reopens the
// port when the dongle goes away or the line stream breaks. sendMsg may be
// called from any thread; it never waits for the dongle, and a write that
// fails makes the link thread reset the link at once. Every open starts with
// a bare CR LF, before anything else is written, since the dongle may still
// hold half a line from a write that failed part-way.

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>

#include "link/DeviceMonitor.hpp"
#include "link/ScanLog.hpp"
#include "link/SerialPort.hpp"
#include "link/VeskInterfaceDelegate.hpp"
#include "link/VeskLink.hpp"
#include "protocol/VeskParser.hpp"

namespace lumvara {

// How the link paces itself. WaitOnPort makes the read loop return as soon
// as bytes arrive (at the latest after maxPortWait); FixedPause sleeps after
// every turn, which the benchmarks keep as the point of comparison.
enum class VeskReadPacing { WaitOnPort, FixedPause };

struct VeskLinkTiming {
    VeskReadPacing pacing = VeskReadPacing::WaitOnPort;
    std::chrono::milliseconds discoveryPause{1000};
    std::chrono::milliseconds readTimeout{2000};
    std::chrono::milliseconds maxPortWait{1000};
    std::chrono::milliseconds fixedPause{10};
    // The pause after a pass that found the dongle's port held by another
    // program: a short-lived holder (a command line's run) lets go soon.
    std::chrono::milliseconds portHeldPause{1000};
};

class VeskInterface : public VeskLink {
  public:
    static constexpr const char* PORT_PATTERN = "0A12:4007.*QNV208.*";
    static constexpr SerialLineSettings LINE_SETTINGS{921600, 8, 1};
    // A line still without CR LF after this many bytes is taken as it stands.
    static constexpr std::size_t MAX_LINE_BYTES = 4096;
    // Written first on every open; the dongle answers it OK or ER, which is
    // no reply of the query chain.
    static constexpr std::string_view HALF_LINE_END = "\r\n";
    // The longest single wait on the port. Under mingw-w64 no stop callback
    // ends those waits (see the link loop), so they come in slices there.
#if defined(__MINGW32__)
    static constexpr std::chrono::milliseconds PORT_WAIT_SLICE{50};
#else
    static constexpr std::chrono::milliseconds PORT_WAIT_SLICE = std::chrono::milliseconds::max();
#endif

    // With `deviceMonitor`, a serial device coming or going ends the pause
    // between discovery passes at once.
    VeskInterface(VeskInterfaceDelegate& delegate, std::unique_ptr<SerialFacility> facility,
                  VeskLinkTiming timing = {}, std::unique_ptr<DeviceMonitor> deviceMonitor = {});

    // Returns soon after `stop` is requested, also while it waits on the port.
    void run(std::stop_token stop = {}) override;
    // One discovery pass; true when it opened the port. A qualifying port that
    // another program holds, or that this user may not open, is passed over
    // for the next one.
    bool monitor_port();
    void reset();
    void sendMsg(const VeskMessage& msg) override;
    std::optional<std::string> portName() const override {
        return port_name;
    }

  private:
    bool openPort(const SerialPortInfo& info);
    void noteBusyPort(const SerialPortInfo& info);
    void noteForbiddenPort(const SerialPortInfo& info);
    void logScanError();
    void readLoop(const std::stop_token& stop);
    bool portPresentAndOpen() const;
    bool writeFailed();
    bool interrupted(const std::stop_token& stop);
    std::size_t bytesWaiting();
    std::optional<std::string> readLine(const std::stop_token& stop);
    void waitForNextLine();

    VeskInterfaceDelegate& delegate;
    const std::unique_ptr<SerialFacility> facility;
    const VeskLinkTiming timing;
    const std::unique_ptr<DeviceMonitor> deviceMonitor;
    const std::regex portPattern{PORT_PATTERN};
    const VeskParser parser;

    // Link thread only.
    std::optional<std::string> port_name;
    std::string received;  // bytes read from the port beyond the current line
    // Ports found held by another program and reported so, until seen free or gone.
    std::set<std::string> busyPaths;
    // The same for ports this user may not open.
    std::set<std::string> forbiddenPaths;
    // The discovery passes' lines, told only when they change.
    ScanLog scanLog;
    // The last pass found only ports held elsewhere.
    bool lastPassFoundPortHeld = false;
    // The port opened last, and the one whose reading failed (a chain left
    // unanswered, say): the next pass tries the qualifying ports after it
    // first, at once when there are others and it did not start so itself,
    // so that a dongle that never answers cannot hide another one.
    std::string openedPath;
    std::optional<std::string> failedPath;
    std::size_t qualifyingCount = 0;
    bool nextPassAtOnce = false;
    bool passStartedAtOnce = false;

    // Written by the link thread under portLock; read by sendMsg and the stop
    // request under it.
    std::mutex portLock;
    bool port_opened = false;
    std::unique_ptr<SerialPort> port;
    // Set by sendMsg when a write to the open port failed; cleared with the port.
    bool lastWriteFailed = false;
};

}  // namespace lumvara
