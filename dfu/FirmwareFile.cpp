#include "dfu/FirmwareFile.hpp"

namespace lumvara {

namespace {

#if defined(_WIN32)
constexpr std::string_view PATH_SEPARATORS = "/\\";
#else
constexpr std::string_view PATH_SEPARATORS = "/";
#endif

// The path without its extension: a file name's last dot and what follows,
// unless that dot is the name's first character.
std::string_view withoutExtension(std::string_view path) {
    const size_t separator = path.find_last_of(PATH_SEPARATORS);
    const size_t nameStart = separator == std::string_view::npos ? 0 : separator + 1;
    const size_t dot = path.rfind('.');
    if (dot == std::string_view::npos || dot <= nameStart) return path;
    return path.substr(0, dot);
}

bool endsInDigit(std::string_view text) {
    return !text.empty() && text.back() >= '0' && text.back() <= '9';
}

// A whole character, not the last byte of one.
void removeLastCharacter(std::string& text) {
    while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80)
        text.pop_back();
    if (!text.empty()) text.pop_back();
}

}  // namespace

std::string firmwareFileFor(std::string_view chosenPath, std::string_view variant) {
    std::string stem(withoutExtension(chosenPath));
    if (!endsInDigit(stem)) removeLastCharacter(stem);
    return stem.append(variant).append(".bin");
}

}  // namespace lumvara
