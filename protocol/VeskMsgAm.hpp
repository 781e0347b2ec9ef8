#pragma once
// Audio mode: 0 high quality, 1 gaming (both one-to-one), 2 broadcast.

#include <memory>
#include <optional>
#include <string_view>

#include "protocol/VeskFields.hpp"
#include "protocol/VeskMessage.hpp"

namespace lumvara {

// The audio modes, as the dongle reports and takes them.
namespace audio_modes {
inline constexpr int HIGH_QUALITY = 0;
inline constexpr int GAMING = 1;
inline constexpr int BROADCAST = 2;
}  // namespace audio_modes

class VeskMsgAm : public VeskMessage {
  public:
    static constexpr std::string_view HEADER = "AM";

    explicit VeskMsgAm(bool isSend, std::optional<int> mode = std::nullopt)
        : VeskMessage(isSend, HEADER, vesk_fields::hexPayload(mode)), mode(mode) {}

    // 5 bytes or more; the mode is bytes 3-4 in base 10, later bytes are ignored.
    static std::unique_ptr<VeskMsgAm> create_valid_msg(std::string_view line) {
        if (line.size() < 5) return nullptr;
        return std::make_unique<VeskMsgAm>(false, vesk_fields::readNumber(line, 3, 4, 10));
    }

    const std::optional<int> mode;
};

}  // namespace lumvara
