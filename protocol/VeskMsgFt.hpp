#pragma once
// The dongle's feature switches, one bit each.

#include <memory>
#include <optional>
#include <string_view>

#include "protocol/VeskFields.hpp"
#include "protocol/VeskMessage.hpp"

namespace lumvara {

// The bits of the feature value.
namespace feature_bits {
inline constexpr int LED = 1;
inline constexpr int APTX_LOSSLESS = 2;
inline constexpr int GATT_CLIENT = 4;
inline constexpr int ALL = LED | APTX_LOSSLESS | GATT_CLIENT;
}  // namespace feature_bits

class VeskMsgFt : public VeskMessage {
  public:
    static constexpr std::string_view HEADER = "FT";

    explicit VeskMsgFt(bool isSend, std::optional<int> feature = std::nullopt)
        : VeskMessage(isSend, HEADER, vesk_fields::hexPayload(feature)), feature(feature) {}

    // 5 bytes or more; the feature is bytes 3-4 in base 10, later bytes are ignored.
    static std::unique_ptr<VeskMsgFt> create_valid_msg(std::string_view line) {
        if (line.size() < 5) return nullptr;
        return std::make_unique<VeskMsgFt>(false, vesk_fields::readNumber(line, 3, 4, 10));
    }

    const std::optional<int> feature;
};

}  // namespace lumvara
