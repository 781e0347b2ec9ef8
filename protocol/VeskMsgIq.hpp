#pragma once
// Starts pairing a new device. Host command only.

#include <string_view>

#include "protocol/VeskMessage.hpp"

class VeskMsgIq : public VeskMessage {
  public:
    static constexpr std::string_view HEADER = "IQ";

    VeskMsgIq() : VeskMessage(true, HEADER) {}
};
