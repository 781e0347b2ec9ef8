#pragma once
// Turns one received line (without its CR LF) into a typed message. Stateless;
// only the link thread parses.

#include <array>
#include <memory>
#include <string_view>
#include <utility>

#include "protocol/VeskMessage.hpp"

namespace lumvara {

class VeskParser {
  public:
    using Decoder = std::unique_ptr<VeskMessage> (*)(std::string_view line);

    // The listed headers. BE and MD have decoders but are not listed, so such
    // lines become VeskMsgUnknown.
    static const std::array<std::pair<std::string_view, Decoder>, 14> MSG_HEADERS;

    VeskParser() = default;

    // A new message; null for a line shorter than 2 bytes or one whose decoder
    // rejects its length. Throws VeskDecodeError for a field that cannot be read.
    std::unique_ptr<VeskMessage> create_valid_message(std::string_view pkt) const;
    std::unique_ptr<VeskMessage> run(std::string_view pkt) const {
        return create_valid_message(pkt);
    }
};

}  // namespace lumvara
