#pragma once
// Connects or disconnects the recently used device at an index. Host command only.

#include <optional>
#include <string_view>

#include "protocol/VeskFields.hpp"
#include "protocol/VeskMessage.hpp"

namespace lumvara {

class VeskMsgTc : public VeskMessage {
  public:
    static constexpr std::string_view HEADER = "TC";

    explicit VeskMsgTc(std::optional<int> index = std::nullopt)
        : VeskMessage(true, HEADER, vesk_fields::hexPayload(index)) {}
};

}  // namespace lumvara
