#pragma once
// The broadcast key. The host sends it in clear, as the dongle requires; it is
// never logged. A received BE line ("00" no key set, "01" a key set) is not
// decoded by the parser.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/VeskFields.hpp"
#include "protocol/VeskMessage.hpp"

namespace lumvara {

class VeskMsgBe : public VeskMessage {
  public:
    static constexpr std::string_view HEADER = "BE";

    explicit VeskMsgBe(bool isSend, std::optional<std::string> key = std::nullopt)
        : VeskMessage(isSend, HEADER, key), key(std::move(key)) {}

    // Exactly 5 bytes; the key status is bytes 3-4, strict text.
    static std::unique_ptr<VeskMsgBe> create_valid_msg(std::string_view line) {
        if (line.size() != 5) return nullptr;
        return std::make_unique<VeskMsgBe>(false, vesk_fields::readStrictText(line, 3, 4));
    }

    const std::optional<std::string> key;
};

}  // namespace lumvara
