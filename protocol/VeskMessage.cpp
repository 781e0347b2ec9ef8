#include "protocol/VeskMessage.hpp"

#include <stdexcept>

#include "protocol/VeskFields.hpp"

namespace lumvara {

namespace {

std::string buildLine(bool isSend, std::string_view header,
                      const std::optional<std::string>& payload) {
    // A command line ends at the first CR LF the dongle sees: a payload must
    // not be able to end it early and smuggle in a second command.
    if (isSend && payload && vesk_fields::hasControlCharacter(*payload))
        throw std::invalid_argument("a command's payload may not hold control characters");
    std::string line;
    line.reserve(3 + header.size() + (payload ? payload->size() + 1 : 0) + 2);
    if (isSend) line += "BC:";
    line += header;
    if (payload) {
        line += '=';
        line += *payload;
    }
    line += "\r\n";
    return line;
}

}  // namespace

VeskMessage::VeskMessage(bool isSend, std::string_view header,
                         const std::optional<std::string>& payload)
    : isSend(isSend), header(header), bytes(buildLine(isSend, header, payload)) {}

}  // namespace lumvara
