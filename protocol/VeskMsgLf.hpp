#pragma once
// Preference on dual-mode devices: 0 prefer A2DP, 1 prefer LE Audio.

#include <memory>
#include <optional>
#include <string_view>

#include "protocol/VeskFields.hpp"
#include "protocol/VeskMessage.hpp"

namespace lumvara {

class VeskMsgLf : public VeskMessage {
  public:
    static constexpr std::string_view HEADER = "LF";

    explicit VeskMsgLf(bool isSend, std::optional<int> mode = std::nullopt)
        : VeskMessage(isSend, HEADER, vesk_fields::hexPayload(mode)), mode(mode) {}

    // 5 bytes or more; the mode is bytes 3-4 in base 10, later bytes are ignored.
    static std::unique_ptr<VeskMsgLf> create_valid_msg(std::string_view line) {
        if (line.size() < 5) return nullptr;
        return std::make_unique<VeskMsgLf>(false, vesk_fields::readNumber(line, 3, 4, 10));
    }

    const std::optional<int> mode;
};

}  // namespace lumvara
