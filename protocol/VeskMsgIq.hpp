#pragma once
// Starts pairing a new device. Host command only.

#include <string_view>

#include "protocol/VeskMessage.hpp"

namespace lumvara {

class VeskMsgIq : public VeskMessage {
  public:
    static constexpr std::string_view HEADER = "IQ";

    VeskMsgIq() : VeskMessage(true, HEADER) {}
};

}  // namespace lumvara
