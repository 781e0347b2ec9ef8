#pragma once
// The dongle's acknowledgement of the last command.

#include <memory>
#include <string_view>

#include "protocol/VeskLog.hpp"
#include "protocol/VeskMessage.hpp"

namespace lumvara {

class VeskMsgOk : public VeskMessage {
  public:
    static constexpr std::string_view HEADER = "OK";

    explicit VeskMsgOk(bool isSend) : VeskMessage(isSend, HEADER) {}

    // Exactly the two letters.
    static std::unique_ptr<VeskMsgOk> create_valid_msg(std::string_view line) {
        if (line.size() != 2) {
            veskLog("OK msg create failed");
            return nullptr;
        }
        return std::make_unique<VeskMsgOk>(false);
    }
};

}  // namespace lumvara
