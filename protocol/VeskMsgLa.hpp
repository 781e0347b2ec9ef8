#pragma once
// LE Audio state, 0 disconnected to 6 streaming stopping.

#include <memory>
#include <optional>
#include <string_view>

#include "protocol/VeskFields.hpp"
#include "protocol/VeskMessage.hpp"

namespace lumvara {

class VeskMsgLa : public VeskMessage {
  public:
    static constexpr std::string_view HEADER = "LA";

    explicit VeskMsgLa(bool isSend, std::optional<int> state = std::nullopt)
        : VeskMessage(isSend, HEADER, vesk_fields::hexPayload(state)), state(state) {}

    // Exactly 5 bytes; the state is bytes 3-4 in base 10.
    static std::unique_ptr<VeskMsgLa> create_valid_msg(std::string_view line) {
        if (line.size() != 5) return nullptr;
        return std::make_unique<VeskMsgLa>(false, vesk_fields::readNumber(line, 3, 4, 10));
    }

    const std::optional<int> state;
};

}  // namespace lumvara
