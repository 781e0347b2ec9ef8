#pragma once
// The codec in use, with the link's signal strength (one byte, shown as
// -(256 - rssi) dBm) and bit rate in kbit/s. All three are hexadecimal.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/VeskFields.hpp"
#include "protocol/VeskMessage.hpp"

namespace lumvara {

class VeskMsgAc : public VeskMessage {
  public:
    static constexpr std::string_view HEADER = "AC";

    explicit VeskMsgAc(bool isSend, std::optional<int> codec = std::nullopt, int rssi = 0,
                       int rate = 0)
        : VeskMessage(isSend, HEADER, payloadOf(codec, rssi, rate)),
          codec(codec),
          rssi(rssi),
          rate(rate) {}

    // 13 bytes carry codec (3-4), rssi (6-7) and rate (9-12). Any other length
    // carries the codec alone, read as far as the line reaches, so an AC line
    // never yields nothing but one of 3 bytes or fewer fails to decode.
    static std::unique_ptr<VeskMsgAc> create_valid_msg(std::string_view line) {
        using vesk_fields::readNumber;
        if (line.size() == 13) {
            return std::make_unique<VeskMsgAc>(false, readNumber(line, 3, 4, 16),
                                               readNumber(line, 6, 7, 16),
                                               readNumber(line, 9, 12, 16));
        }
        return std::make_unique<VeskMsgAc>(false, readNumber(line, 3, 4, 16));
    }

    const std::optional<int> codec;
    const int rssi;
    const int rate;

  private:
    static std::optional<std::string> payloadOf(std::optional<int> codec, int rssi, int rate) {
        if (!codec) return std::nullopt;
        using vesk_fields::formatHex;
        return formatHex(*codec) + "," + formatHex(rssi) + "," + formatHex(rate);
    }
};

}  // namespace lumvara
