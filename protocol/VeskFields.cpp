/*
 * Cuts byte ranges out of a received line and turns them into numbers or text, and formats numbers
 * for outgoing payloads. The field readers go through one clipping helper, so a short line yields
 * a shorter or empty field. Numeric and strict text readers throw on bad content, while the other
 * two text readers share a loop that repairs it. The functions keep no state between calls.
 */
#include "protocol/VeskFields.hpp"

#include <iterator>

namespace lumvara {

namespace vesk_fields {

std::string_view range(std::string_view line, std::size_t first, std::size_t last) {
    // Past the end, substr would throw std::out_of_range; an empty view leaves the verdict to the
    // caller.
    if (first >= line.size()) return {};
    // TO_END is passed through because adding 1 to it wraps: with first 0 the count would become
    // 0.
    std::size_t count = last == TO_END ? TO_END : last - first + 1;
    return line.substr(first, count);
}

namespace {

int digitValue(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    // 99 exceeds both bases, so the caller's single digit >= base test rejects non-digits, and
    // also 'A' (10) in base 10.
    return 99;
}

}  // namespace

int readNumber(std::string_view line, std::size_t first, std::size_t last, int base) {
    std::string_view digits = range(line, first, last);
    if (digits.empty()) throw VeskDecodeError("empty numeric field");
    int value = 0;
    for (unsigned char c : digits) {
        int digit = digitValue(c);
        if (digit >= base) {
            throw VeskDecodeError(base == 16 ? "invalid literal for a base-16 number"
                                             : "invalid literal for a base-10 number");
        }
        // Most significant digit first: "1F" in base 16 gives 1, then 1 * 16 + 15 = 31.
        value = value * base + digit;
    }
    return value;
}

bool isUtf8ContinuationByte(char byte) {
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// The text must not be empty, since the lead byte is read unconditionally; the callers here loop
// only while bytes remain.
std::size_t validUtf8SequenceLength(std::string_view text) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    auto continuation = [&](std::size_t i) {
        return i < text.size() && isUtf8ContinuationByte(text[i]);
    };
    unsigned char lead = byte(0);
    if (lead < 0x80) return 1;
    std::size_t length;
    // Only the second byte's limits depend on the lead byte: E0 80 80 fails because E0 needs at
    // least A0 next.
    unsigned char secondLow = 0x80, secondHigh = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) secondLow = 0xA0;   // no overlong forms
        if (lead == 0xED) secondHigh = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) secondLow = 0x90;
        if (lead == 0xF4) secondHigh = 0x8F;  // nothing above U+10FFFF
    } else {
        return 0;
    }
    if (text.size() < 2 || byte(1) < secondLow || byte(1) > secondHigh) return 0;
    // The second byte is already checked, so this starts at 2; a sequence cut off by the end of
    // the text also returns 0.
    for (std::size_t i = 2; i < length; ++i) {
        if (!continuation(i)) return 0;
    }
    return length;
}

bool isAscii(std::string_view text) {
    for (unsigned char c : text) {
        if (c >= 0x80) return false;
    }
    return true;
}

bool isValidUtf8(std::string_view text) {
    if (isAscii(text)) return true;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t length = validUtf8SequenceLength(text.substr(i));
        if (length == 0) return false;
        i += length;
    }
    return true;
}

std::string readStrictText(std::string_view line, std::size_t first, std::size_t last) {
    std::string_view text = range(line, first, last);
    if (!isValidUtf8(text)) throw VeskDecodeError("invalid UTF-8 in a text field");
    return std::string(text);
}

namespace {

// The valid sequences of `text` in order, with `replacement` for each byte
// that starts none (a continuation byte left behind counts on its own).
std::string keepValidUtf8(std::string_view text, std::string_view replacement) {
    if (isAscii(text)) return std::string(text);
    std::string kept;
    kept.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        std::size_t length = validUtf8SequenceLength(text.substr(i));
        if (length == 0) {
            kept.append(replacement);
            // Advances one byte only, so a valid character right after a broken one survives: E2
            // 82 41 gives two replacements, then "A".
            ++i;
        } else {
            kept.append(text.substr(i, length));
            i += length;
        }
    }
    return kept;
}

}  // namespace

std::string readLenientText(std::string_view line, std::size_t first, std::size_t last) {
    return keepValidUtf8(range(line, first, last), "");
}

std::string readReplacingText(std::string_view line, std::size_t first, std::size_t last) {
    // These three bytes are U+FFFD in UTF-8, so the result can be up to three times as long as the
    // field.
    return keepValidUtf8(range(line, first, last), "\xEF\xBF\xBD");
}

bool isControlByte(unsigned char byte) {
    return byte < 0x20 || byte == 0x7F;
}

std::size_t controlCharacterLength(std::string_view text) {
    if (text.empty()) return 0;
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    if (isControlByte(byte(0))) return 1;
    if (text.size() >= 2 && byte(0) == 0xC2 && byte(1) >= 0x80 && byte(1) <= 0x9F) return 2;
    if (text.size() >= 3 && byte(0) == 0xE2 && byte(1) == 0x80 &&
        (byte(2) == 0xA8 || byte(2) == 0xA9))
        return 3;
    return 0;
}

bool hasControlCharacter(std::string_view text) {
    // Stepping by bytes cannot match inside a valid longer character, as neither C2 nor E2 is a
    // continuation byte.
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (controlCharacterLength(text.substr(i)) > 0) return true;
    }
    return false;
}

std::string formatHex(int value) {
    static constexpr char HEX_DIGITS[] = "0123456789ABCDEF";
    char digits[8];
    char* first = std::end(digits);
    // Unsigned division ends at zero for negative values too: -1 becomes FFFFFFFF, which exactly
    // fills the eight-byte buffer.
    unsigned remaining = static_cast<unsigned>(value);
    // The body runs before the test so that 0 still produces a digit, which the padding below
    // turns into "00".
    do {
        *--first = HEX_DIGITS[remaining % 16];
        remaining /= 16;
    } while (remaining != 0);
    if (std::end(digits) - first < 2) *--first = '0';
    return std::string(first, std::end(digits));
}

std::optional<std::string> hexPayload(std::optional<int> value) {
    // Absent differs from zero: no value leaves out the "=" part of the line, while 0 is sent as
    // "=00".
    if (!value) return std::nullopt;
    return formatHex(*value);
}

}  // namespace vesk_fields

}  // namespace lumvara
