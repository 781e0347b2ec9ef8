/*
 * Walks outside text from front to back, one character at a time, and replaces what must not reach
 * a log, terminal or label raw. Both escaping paths share one helper, which appends a character or
 * its escape and reports how many input bytes it used, so the caller's index moves past exactly
 * that much. The label path has its own loop, because it substitutes a fixed replacement character
 * instead of an escape. No state is kept between calls.
 */
#include "protocol/OutsideText.hpp"

#include "protocol/VeskFields.hpp"

namespace lumvara {

namespace {

void appendByteEscape(std::string& out, unsigned char byte) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    out += {'\\', 'x', HEX[byte >> 4], HEX[byte & 0xF]};
}

// A control character of two or three bytes (controlCharacterLength) as \uNNNN.
void appendCharacterEscape(std::string& out, std::string_view character) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    const auto byte = [&](std::size_t i) { return static_cast<unsigned>(character[i]) & 0xFFu; };
    const unsigned codePoint =
        character.size() == 2
            ? ((byte(0) & 0x1F) << 6) | (byte(1) & 0x3F)
            : ((byte(0) & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
    out += {'\\',
            'u',
            HEX[(codePoint >> 12) & 0xF],
            HEX[(codePoint >> 8) & 0xF],
            HEX[(codePoint >> 4) & 0xF],
            HEX[codePoint & 0xF]};
}

// Appends the character `text` starts with, or its escape, and returns the
// bytes of `text` it stands for.
std::size_t appendEscapedCharacter(std::string& out, std::string_view text, bool escapeBackslash) {
    const auto lead = static_cast<unsigned char>(text[0]);
    // Must come before the UTF-8 copy below: a multi-byte control character is also a well-formed
    // sequence and would otherwise pass through unchanged. `text` must not be empty, since its
    // first byte is read above.
    if (const std::size_t control = vesk_fields::controlCharacterLength(text)) {
        if (lead == '\n') {
            out += "\\n";
        } else if (lead == '\r') {
            out += "\\r";
        } else if (lead == '\t') {
            out += "\\t";
        } else if (control == 1) {
            appendByteEscape(out, lead);
        } else {
            appendCharacterEscape(out, text.substr(0, control));
        }
        return control;
    }
    if (lead == '\\' && escapeBackslash) {
        out += "\\\\";
        return 1;
    }
    if (lead < 0x80) {
        out += static_cast<char>(lead);
        return 1;
    }
    const std::size_t length = vesk_fields::validUtf8SequenceLength(text);
    // Only the one bad byte is used up, so a valid character right after it is still recognised.
    if (length == 0) {
        appendByteEscape(out, lead);
        return 1;
    }
    out.append(text.substr(0, length));
    return length;
}

// Printable ASCII throughout: nothing to escape but backslashes.
bool isPlainAscii(std::string_view text) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte >= 0x7F) return false;
    }
    return true;
}

}  // namespace

std::string escapedForLog(std::string_view outsideText, std::size_t maxBytes) {
    std::string escaped;
    std::string character;
    for (std::size_t at = 0; at < outsideText.size();) {
        character.clear();
        const std::size_t taken =
            appendEscapedCharacter(character, outsideText.substr(at), /*escapeBackslash=*/true);
        // Tested before appending, so an escape is never split: with 255 bytes written and a limit
        // of 256, a two-byte \n no longer fits. The mark itself is added on top of the limit.
        if (escaped.size() + character.size() > maxBytes) {
            escaped += "\u2026(cut, " + std::to_string(outsideText.size()) + " bytes)";
            break;
        }
        escaped += character;
        at += taken;
    }
    return escaped;
}

std::string escapedForTerminal(std::string_view outsideText) {
    // No size can exceed npos, so the cut never happens.
    return escapedForLog(outsideText, std::string::npos);
}

std::string shownOutsideText(std::string_view outsideText) {
    static constexpr std::string_view REPLACEMENT = "\uFFFD";
    if (isPlainAscii(outsideText)) return std::string(outsideText);
    std::string shown;
    shown.reserve(outsideText.size());
    for (std::size_t at = 0; at < outsideText.size();) {
        const std::string_view rest = outsideText.substr(at);
        if (const std::size_t control = vesk_fields::controlCharacterLength(rest)) {
            shown += REPLACEMENT;
            at += control;
        } else if (const std::size_t length = vesk_fields::validUtf8SequenceLength(rest)) {
            shown.append(rest.substr(0, length));
            at += length;
        } else {
            shown += REPLACEMENT;
            ++at;
        }
    }
    return shown;
}

// A line break inside `line` is escaped too, so a terminator has to be added after this call.
void escapeLine(std::string& line) {
    if (isPlainAscii(line)) return;
    std::string escaped;
    escaped.reserve(line.size() + 16);
    for (std::size_t at = 0; at < line.size();) {
        at += appendEscapedCharacter(escaped, std::string_view(line).substr(at),
                                     /*escapeBackslash=*/false);
    }
    line.swap(escaped);
}

}  // namespace lumvara
