#pragma once
// Stands for any received line whose header the parser does not list. The
// line's own header is discarded; "~~" never travels over the wire.

#include <string_view>

#include "protocol/VeskMessage.hpp"

namespace lumvara {

class VeskMsgUnknown : public VeskMessage {
  public:
    static constexpr std::string_view HEADER = "~~";

    explicit VeskMsgUnknown(bool isSend) : VeskMessage(isSend, HEADER) {}
};

}  // namespace lumvara
