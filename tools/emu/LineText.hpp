#pragma once
// Byte-level helpers shared by the dongle model and the emulator's console:
// the emulator must judge host bytes exactly as the dongle would, without
// borrowing the host's own protocol code.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumvara {

namespace line_text {

bool isValidUtf8(std::string_view text);

// Control bytes and invalid UTF-8 become \xHH so that echoed lines stay one
// readable line on a terminal or in a log.
std::string printable(std::string_view bytes);

// The whole text as a number of the base (10 or 16, either case of hex
// digits), or nothing for an empty text, a sign, blanks or a stray character.
std::optional<long> parseNumber(std::string_view text, int base);

// Cuts a byte stream into lines at LF, dropping one CR before it. A line that
// grows past the limit is discarded up to its LF, so a host that never ends
// its lines cannot make the emulator hold unbounded input.
class LineSplitter {
  public:
    static constexpr std::size_t MAX_LINE_BYTES = 4096;

    std::vector<std::string> feed(std::string_view bytes);
    void reset() {
        partial.clear();
        overlong = false;
    }

  private:
    void addByte(char byte);

    std::string partial;
    bool overlong = false;
};

}  // namespace line_text

}  // namespace lumvara
