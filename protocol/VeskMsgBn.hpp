#pragma once
// The broadcast name, UTF-8.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/VeskFields.hpp"
#include "protocol/VeskMessage.hpp"

namespace lumvara {

class VeskMsgBn : public VeskMessage {
  public:
    static constexpr std::string_view HEADER = "BN";

    explicit VeskMsgBn(bool isSend, std::optional<std::string> name = std::nullopt)
        : VeskMessage(isSend, HEADER, name), name(std::move(name)) {}

    // 4 bytes or more, so an empty name yields nothing; byte 3 on. A name
    // that is not UTF-8 is shown with U+FFFD where it breaks: refusing it
    // would refuse the dongle for good, while the user can set a new name.
    static std::unique_ptr<VeskMsgBn> create_valid_msg(std::string_view line) {
        if (line.size() < 4) return nullptr;
        return std::make_unique<VeskMsgBn>(false, vesk_fields::readReplacingText(line, 3));
    }

    const std::optional<std::string> name;
};

}  // namespace lumvara
