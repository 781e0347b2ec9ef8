#pragma once
// A host command that no operation sends.

#include <string_view>

#include "protocol/VeskMessage.hpp"

namespace lumvara {

class VeskMsgDc : public VeskMessage {
  public:
    static constexpr std::string_view HEADER = "DC";

    VeskMsgDc() : VeskMessage(true, HEADER) {}
};

}  // namespace lumvara
