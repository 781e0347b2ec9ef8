#pragma once
// A 48-bit address as 12 undecoded bytes. Nothing handles it.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/VeskFields.hpp"
#include "protocol/VeskMessage.hpp"

namespace lumvara {

class VeskMsgAd : public VeskMessage {
  public:
    static constexpr std::string_view HEADER = "AD";

    explicit VeskMsgAd(bool isSend, std::optional<std::string> addr = std::nullopt)
        : VeskMessage(isSend, HEADER, addr), addr(std::move(addr)) {}

    // Exactly 15 bytes; the address is bytes 3-14, raw.
    static std::unique_ptr<VeskMsgAd> create_valid_msg(std::string_view line) {
        if (line.size() != 15) return nullptr;
        return std::make_unique<VeskMsgAd>(false, std::string(vesk_fields::range(line, 3, 14)));
    }

    const std::optional<std::string> addr;
};

}  // namespace lumvara
