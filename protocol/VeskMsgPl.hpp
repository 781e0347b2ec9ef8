/*
 * Slices a received line at fixed byte positions into a message whose fields are const, and joins
 * an index, address and name into a payload. Both uses go through the constructor, which has the
 * base class build the line.
 */
#pragma once
// An index, a 48-bit address and a name, all but the index undecoded. Nothing
// handles it.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/VeskFields.hpp"
#include "protocol/VeskMessage.hpp"

namespace lumvara {

class VeskMsgPl : public VeskMessage {
  public:
    static constexpr std::string_view HEADER = "PL";

    explicit VeskMsgPl(bool isSend, std::optional<int> index = std::nullopt,
                       std::optional<std::string> addr = std::nullopt,
                       std::optional<std::string> name = std::nullopt)
        : VeskMessage(isSend, HEADER, payloadOf(index, addr, name)),
          index(index),
          addr(std::move(addr)),
          name(std::move(name)) {}

    // 20 bytes or more: index 3-4 (base 10), address 6-17 and name from 19, raw.
    static std::unique_ptr<VeskMsgPl> create_valid_msg(std::string_view line) {
        using namespace vesk_fields;
        // The name starts at byte 19, so 20 bytes is the shortest line with a name of one byte.
        if (line.size() < 20) return nullptr;
        return std::make_unique<VeskMsgPl>(false, readNumber(line, 3, 4, 10),
                                           std::string(range(line, 6, 17)),
                                           std::string(range(line, 19)));
    }

    const std::optional<int> index;
    const std::optional<std::string> addr;
    const std::optional<std::string> name;

  private:
    static std::optional<std::string> payloadOf(std::optional<int> index,
                                                const std::optional<std::string>& addr,
                                                const std::optional<std::string>& name) {
        // Without an index there is no payload, even if an address or name was given.
        if (!index) return std::nullopt;
        return vesk_fields::formatHex(*index) + "," + addr.value_or("") + "," + name.value_or("");
    }
};

}  // namespace lumvara
