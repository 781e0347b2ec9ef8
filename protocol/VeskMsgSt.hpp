#pragma once
// Source state, 0x00 initialising to 0x0B voice stopping; hexadecimal on the wire.

#include <memory>
#include <optional>
#include <string_view>

#include "protocol/VeskFields.hpp"
#include "protocol/VeskMessage.hpp"

namespace lumvara {

class VeskMsgSt : public VeskMessage {
  public:
    static constexpr std::string_view HEADER = "ST";

    explicit VeskMsgSt(bool isSend, std::optional<int> state = std::nullopt)
        : VeskMessage(isSend, HEADER, vesk_fields::hexPayload(state)), state(state) {}

    // Exactly 5 bytes; the state is bytes 3-4 in base 16.
    static std::unique_ptr<VeskMsgSt> create_valid_msg(std::string_view line) {
        if (line.size() != 5) return nullptr;
        return std::make_unique<VeskMsgSt>(false, vesk_fields::readNumber(line, 3, 4, 16));
    }

    const std::optional<int> state;
};

}  // namespace lumvara
