#pragma once
// A host command that no operation sends.

#include <optional>
#include <string_view>

#include "protocol/VeskFields.hpp"
#include "protocol/VeskMessage.hpp"

namespace lumvara {

class VeskMsgCt : public VeskMessage {
  public:
    static constexpr std::string_view HEADER = "CT";

    explicit VeskMsgCt(std::optional<int> index = std::nullopt)
        : VeskMessage(true, HEADER, vesk_fields::hexPayload(index)) {}
};

}  // namespace lumvara
