#pragma once
// The serial connection to the dongle. The link loop runs on the link thread:
// it looks for the dongle's port once per second, reads its lines one at a
// time, hands each parsed message to the delegate, and closes and reopens the
// port when the dongle goes away or the line stream breaks. sendMsg may be
// called from any thread.

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <stop_token>
#include <string>

#include "link/SerialPort.hpp"
#include "link/VeskInterfaceDelegate.hpp"
#include "link/VeskLink.hpp"
#include "protocol/VeskParser.hpp"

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
};

class VeskInterface : public VeskLink {
  public:
    static constexpr const char* PORT_PATTERN = "0A12:4007.*QNV208.*";
    static constexpr SerialLineSettings LINE_SETTINGS{921600, 8, 1};
    // A line still without CR LF after this many bytes is taken as it stands.
    static constexpr std::size_t MAX_LINE_BYTES = 4096;

    VeskInterface(VeskInterfaceDelegate& delegate, std::unique_ptr<SerialFacility> facility,
                  VeskLinkTiming timing = {});

    void run(std::stop_token stop = {}) override;
    // One discovery pass; true when it opened the port.
    bool monitor_port();
    void reset();
    void sendMsg(const VeskMessage& msg) override;
    std::optional<std::string> portName() const override { return port_name; }

  private:
    void readLoop(const std::stop_token& stop);
    bool portPresentAndOpen() const;
    std::size_t bytesWaiting();
    std::string readLine();
    void waitBetweenLines();

    VeskInterfaceDelegate& delegate;
    const std::unique_ptr<SerialFacility> facility;
    const VeskLinkTiming timing;
    const std::regex portPattern{PORT_PATTERN};
    const VeskParser parser;

    // Link thread only.
    std::optional<std::string> port_name;
    std::string received;  // bytes read from the port beyond the current line

    // Written by the link thread under portLock; read by sendMsg under it.
    std::mutex portLock;
    bool port_opened = false;
    std::unique_ptr<SerialPort> port;
};
