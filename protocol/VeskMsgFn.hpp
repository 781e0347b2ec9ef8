#pragma once
// One recently used device (index, address, name), or with the index alone
// the end of the list. The host sends it as the list query.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/VeskFields.hpp"
#include "protocol/VeskMessage.hpp"

namespace lumvara {

class VeskMsgFn : public VeskMessage {
  public:
    static constexpr std::string_view HEADER = "FN";
    static constexpr std::string_view NO_NAME = "No Name";

    explicit VeskMsgFn(bool isSend, std::optional<int> index = std::nullopt,
                       std::optional<std::string> btAddress = std::nullopt,
                       std::optional<std::string> name = std::nullopt)
        : VeskMessage(isSend, HEADER, payloadOf(index, btAddress, name)),
          index(index),
          btAddress(std::move(btAddress)),
          name(nameFor(this->btAddress, std::move(name))) {}

    // 5 bytes: the end of the list. 18 bytes: a device without a name.
    // 20 bytes or more: a device with a name (byte 19 on, lenient). Bytes 5
    // and 18 are separators and are not examined.
    static std::unique_ptr<VeskMsgFn> create_valid_msg(std::string_view line) {
        using namespace vesk_fields;
        std::size_t length = line.size();
        if (length != 5 && length != 18 && length < 20) return nullptr;
        int index = readNumber(line, 3, 4, 10);
        if (length == 5) return std::make_unique<VeskMsgFn>(false, index);
        std::string address = readStrictText(line, 6, 17);
        if (length == 18) return std::make_unique<VeskMsgFn>(false, index, std::move(address));
        return std::make_unique<VeskMsgFn>(false, index, std::move(address),
                                           readLenientText(line, 19));
    }

    const std::optional<int> index;
    const std::optional<std::string> btAddress;
    const std::optional<std::string> name;

  private:
    static std::optional<std::string> nameFor(const std::optional<std::string>& btAddress,
                                              std::optional<std::string> name) {
        if (!btAddress) return std::nullopt;
        return name ? std::move(name) : std::string(NO_NAME);
    }
    static std::optional<std::string> payloadOf(std::optional<int> index,
                                                const std::optional<std::string>& btAddress,
                                                const std::optional<std::string>& name) {
        if (!index) return std::nullopt;
        std::string payload = vesk_fields::formatHex(*index);
        if (btAddress) {
            std::string_view shownName = name ? std::string_view(*name) : NO_NAME;
            payload.reserve(payload.size() + btAddress->size() + shownName.size() + 2);
            payload.append(",").append(*btAddress).append(",").append(shownName);
        }
        return payload;
    }
};

}  // namespace lumvara
