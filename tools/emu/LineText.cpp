/*
 * Checks UTF-8, makes bytes printable, parses numbers and cuts a byte stream into lines.
 * isValidUtf8 and printable both step through text with sequenceLength, so a byte that fails the
 * one is escaped by the other. Only LineSplitter has state: it keeps an unfinished line between
 * feed calls, so a line may arrive in pieces.
 */
#include "tools/emu/LineText.hpp"

#include <charconv>

namespace lumvara {

namespace line_text {

namespace {

bool isContinuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// Length of the well-formed UTF-8 sequence at the start of text, 0 when it is
// not one (overlong forms, surrogates and code points above U+10FFFF included).
std::size_t sequenceLength(std::string_view text) {
    // The first byte is read unchecked, so text must not be empty; both callers loop only while
    // bytes remain.
    auto at = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = at(0);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    // Bounds for the second byte, narrowed for four leads: E0 80 fails as it is below A0, and ED
    // A0 fails as it is above 9F.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : low;
        high = lead == 0xED ? 0x9F : high;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : low;
        high = lead == 0xF4 ? 0x8F : high;
    } else {
        return 0;
    }
    if (text.size() < length || at(1) < low || at(1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if (!isContinuation(at(i))) return 0;
    }
    return length;
}

void appendEscaped(std::string& out, unsigned char byte) {
    static constexpr char DIGITS[] = "0123456789ABCDEF";
    out += "\\x";
    out += DIGITS[byte >> 4];
    out += DIGITS[byte & 0x0F];
}

}  // namespace

bool isValidUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        std::size_t length = sequenceLength(text.substr(i));
        if (length == 0) return false;
        i += length;
    }
    return true;
}

std::string printable(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        auto byte = static_cast<unsigned char>(bytes[i]);
        std::size_t length = sequenceLength(bytes.substr(i));
        // Only one byte is escaped before trying again, so E2 41 becomes \xE2A and the A survives.
        // A backslash in the input passes unchanged.
        if (length == 0 || byte < 0x20 || byte == 0x7F) {
            appendEscaped(out, byte);
            ++i;
            continue;
        }
        out.append(bytes.substr(i, length));
        i += length;
    }
    return out;
}

std::optional<long> parseNumber(std::string_view text, int base) {
    if (text.empty() || text.front() == '-' || text.front() == '+') return std::nullopt;
    long value = 0;
    const char* end = text.data() + text.size();
    auto [stop, error] = std::from_chars(text.data(), end, value, base);
    // For "12x" from_chars stops at the x, short of end; a value too large for long sets error.
    if (error != std::errc{} || stop != end) return std::nullopt;
    return value;
}

void LineSplitter::addByte(char byte) {
    if (overlong) return;
    partial += byte;
    // A CR counts too, since it is dropped only at the LF: 4096 characters plus CR are discarded.
    if (partial.size() > MAX_LINE_BYTES) {
        partial.clear();
        overlong = true;
    }
}

std::vector<std::string> LineSplitter::feed(std::string_view bytes) {
    std::vector<std::string> lines;
    for (char byte : bytes) {
        if (byte != '\n') {
            addByte(byte);
            continue;
        }
        if (!overlong) {
            if (!partial.empty() && partial.back() == '\r') partial.pop_back();
            lines.push_back(std::move(partial));
        }
        // A moved-from string has unspecified content, so it is emptied before the next line.
        partial.clear();
        overlong = false;
    }
    return lines;
}

}  // namespace line_text

}  // namespace lumvara
