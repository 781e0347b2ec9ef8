#pragma once
// Discoverable: 0 off, 1 on. Received MD lines are not decoded by the parser.

#include <memory>
#include <optional>
#include <string_view>

#include "protocol/VeskFields.hpp"
#include "protocol/VeskMessage.hpp"

namespace lumvara {

class VeskMsgMd : public VeskMessage {
  public:
    static constexpr std::string_view HEADER = "MD";

    explicit VeskMsgMd(bool isSend, std::optional<int> mode = std::nullopt)
        : VeskMessage(isSend, HEADER, vesk_fields::hexPayload(mode)), mode(mode) {}

    // 5 bytes or more; the mode is bytes 3-4 in base 10, later bytes are ignored.
    static std::unique_ptr<VeskMsgMd> create_valid_msg(std::string_view line) {
        if (line.size() < 5) return nullptr;
        return std::make_unique<VeskMsgMd>(false, vesk_fields::readNumber(line, 3, 4, 10));
    }

    const std::optional<int> mode;
};

}  // namespace lumvara
