#pragma once
// The broadcast mode: three switches, one bit each.

#include <memory>
#include <optional>
#include <string_view>

#include "protocol/VeskFields.hpp"
#include "protocol/VeskMessage.hpp"

namespace lumvara {

// The bits of the broadcast mode, as the dongle reports and takes them.
namespace broadcast_mode_bits {
inline constexpr int ENCRYPTED = 1;
inline constexpr int PUBLIC_BROADCAST = 2;
inline constexpr int HIGH_QUALITY_MUSIC = 4;
inline constexpr int ALL = ENCRYPTED | PUBLIC_BROADCAST | HIGH_QUALITY_MUSIC;
}  // namespace broadcast_mode_bits

class VeskMsgBm : public VeskMessage {
  public:
    static constexpr std::string_view HEADER = "BM";

    explicit VeskMsgBm(bool isSend, std::optional<int> mode = std::nullopt)
        : VeskMessage(isSend, HEADER, vesk_fields::hexPayload(mode)), mode(mode) {}

    // Exactly 5 bytes; the mode is bytes 3-4 in base 10.
    static std::unique_ptr<VeskMsgBm> create_valid_msg(std::string_view line) {
        if (line.size() != 5) return nullptr;
        return std::make_unique<VeskMsgBm>(false, vesk_fields::readNumber(line, 3, 4, 10));
    }

    const std::optional<int> mode;
};

}  // namespace lumvara
