#include "protocol/VeskMessage.hpp"

namespace {

std::string buildLine(bool isSend, std::string_view header,
                      const std::optional<std::string>& payload) {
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
