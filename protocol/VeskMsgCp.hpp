#pragma once
// Deletes the recently used device at an index, or all of them without one. Host command only.

#include <optional>
#include <string_view>

#include "protocol/VeskFields.hpp"
#include "protocol/VeskMessage.hpp"

namespace lumvara {

class VeskMsgCp : public VeskMessage {
  public:
    static constexpr std::string_view HEADER = "CP";

    explicit VeskMsgCp(std::optional<int> index = std::nullopt)
        : VeskMessage(true, HEADER, vesk_fields::hexPayload(index)) {}
};

}  // namespace lumvara
