#pragma once
// The dongle's rejection of the last command: 1 not allowed in its present
// state, 2 wrong format. Nothing tells the codes apart.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/VeskFields.hpp"
#include "protocol/VeskMessage.hpp"

namespace lumvara {

class VeskMsgEr : public VeskMessage {
  public:
    static constexpr std::string_view HEADER = "ER";

    VeskMsgEr(bool isSend, int error)
        : VeskMessage(isSend, HEADER, twoDecimalDigits(error)), error(error) {}

    // Exactly 5 bytes; the code is bytes 3-4 in base 10.
    static std::unique_ptr<VeskMsgEr> create_valid_msg(std::string_view line) {
        if (line.size() != 5) return nullptr;
        return std::make_unique<VeskMsgEr>(false, vesk_fields::readNumber(line, 3, 4, 10));
    }

    const int error;

  private:
    static std::string twoDecimalDigits(int value) {
        std::string digits = std::to_string(value);
        return digits.size() < 2 ? "0" + digits : digits;
    }
};

}  // namespace lumvara
