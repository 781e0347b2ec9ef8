#pragma once
// What the state machine needs of its link to the dongle. VeskInterface is the
// real one; the state machine's tests use a fake.

#include <optional>
#include <stop_token>
#include <string>

#include "protocol/VeskMessage.hpp"

namespace lumvara {

class VeskLink {
  public:
    virtual ~VeskLink() = default;

    // The link loop, on the link thread. Ends soon after `stop` is requested
    // (the application does on exit).
    virtual void run(std::stop_token stop) = 0;
    // Writes a command line; from any thread, nothing happens without a port.
    virtual void sendMsg(const VeskMessage& msg) = 0;
    // The name of the port last chosen by discovery, kept after it closes.
    virtual std::optional<std::string> portName() const = 0;
};

}  // namespace lumvara
