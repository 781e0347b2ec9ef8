#pragma once
// The firmware version text. Its start tells sink firmware (isSinkFirmware); a
// last character that is not a decimal digit names the firmware variant.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/VeskFields.hpp"
#include "protocol/VeskMessage.hpp"

namespace lumvara {

// Sink firmware (an A2DP sink, without audio modes): its version text starts with "AS".
inline bool isSinkFirmware(std::string_view version) {
    return version.starts_with("AS");
}

class VeskMsgVr : public VeskMessage {
  public:
    static constexpr std::string_view HEADER = "VR";

    explicit VeskMsgVr(bool isSend, std::optional<std::string> version = std::nullopt)
        : VeskMessage(isSend, HEADER, version), verStr(std::move(version)) {}

    // 4 bytes or more, so an empty version yields nothing; byte 3 on, strict text.
    static std::unique_ptr<VeskMsgVr> create_valid_msg(std::string_view line) {
        if (line.size() < 4) return nullptr;
        return std::make_unique<VeskMsgVr>(false, vesk_fields::readStrictText(line, 3));
    }

    const std::optional<std::string> verStr;
};

}  // namespace lumvara
