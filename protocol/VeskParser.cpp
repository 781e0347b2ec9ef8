/*
 * Matches the first two bytes of a line against a table and hands the whole line to the decoder of
 * the matching entry. Header and decoder in an entry come from the same message class, so they
 * cannot drift apart.
 */
#include "protocol/VeskParser.hpp"

#include "protocol/VeskFields.hpp"
#include "protocol/VeskLog.hpp"
#include "protocol/VeskMessages.hpp"

namespace lumvara {

namespace {

// Gives the decoders one pointer type: VeskMsgVr, for example, returns a unique_ptr to its own
// class, which becomes a base pointer here.
template <class T>
std::unique_ptr<VeskMessage> decodeAs(std::string_view line) {
    return T::create_valid_msg(line);
}

template <class T>
constexpr std::pair<std::string_view, VeskParser::Decoder> entry() {
    return {T::HEADER, &decodeAs<T>};
}

}  // namespace

const std::array<std::pair<std::string_view, VeskParser::Decoder>, 14> VeskParser::MSG_HEADERS = {
    entry<VeskMsgOk>(), entry<VeskMsgPl>(), entry<VeskMsgAd>(), entry<VeskMsgAm>(),
    entry<VeskMsgLa>(), entry<VeskMsgSt>(), entry<VeskMsgBm>(), entry<VeskMsgBn>(),
    entry<VeskMsgFn>(), entry<VeskMsgEr>(), entry<VeskMsgAc>(), entry<VeskMsgLf>(),
    entry<VeskMsgVr>(), entry<VeskMsgFt>(),
};

std::unique_ptr<VeskMessage> VeskParser::create_valid_message(std::string_view pkt) const {
    if (pkt.size() < 2) return nullptr;
    // Where plain char is signed, an uncast 0xC3 would be negative and pass as ASCII.
    if (static_cast<unsigned char>(pkt[0]) >= 0x80 || static_cast<unsigned char>(pkt[1]) >= 0x80) {
        throw VeskDecodeError("non-ASCII byte in the header");
    }
    std::string_view header = pkt.substr(0, 2);
    for (const auto& [listed, decoder] : MSG_HEADERS) {
        if (listed == header) {
            veskLog({"VeskParser: create a ", header, " message"});
            return decoder(pkt);
        }
    }
    return std::make_unique<VeskMsgUnknown>(false);
}

}  // namespace lumvara
