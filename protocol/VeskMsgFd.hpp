#pragma once
// A host command that no operation sends.

#include <string_view>

#include "protocol/VeskMessage.hpp"

namespace lumvara {

class VeskMsgFd : public VeskMessage {
  public:
    static constexpr std::string_view HEADER = "FD";

    VeskMsgFd() : VeskMessage(true, HEADER) {}
};

}  // namespace lumvara
