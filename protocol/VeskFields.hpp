#pragma once
// How the decoders read the fields of a received line (the line without its
// CR LF; the payload starts at byte 3), and how the host writes numbers.

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace lumvara {

// A field of a received line that cannot be read. It leaves the parser and
// resets the link.
class VeskDecodeError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

namespace vesk_fields {

inline constexpr std::size_t PAYLOAD_START = 3;
inline constexpr std::size_t TO_END = std::string_view::npos;

// Bytes first..last (both included) as far as the line reaches.
std::string_view range(std::string_view line, std::size_t first, std::size_t last = TO_END);

// Plain digits of `base` (10 or 16, either letter case); anything else,
// an empty range included, throws VeskDecodeError.
int readNumber(std::string_view line, std::size_t first, std::size_t last, int base);

// UTF-8 that must be valid; throws VeskDecodeError otherwise.
std::string readStrictText(std::string_view line, std::size_t first, std::size_t last = TO_END);

// UTF-8 with every invalid sequence dropped; never fails.
std::string readLenientText(std::string_view line, std::size_t first, std::size_t last = TO_END);

// UTF-8 with every byte that starts no valid sequence shown as U+FFFD;
// never fails.
std::string readReplacingText(std::string_view line, std::size_t first, std::size_t last = TO_END);

// A C0 control character or DEL. In UTF-8 these bytes never occur inside a
// longer character, so text can be tested byte by byte.
bool isControlByte(unsigned char byte);
// Length in bytes of the control character that `text` starts with, or 0:
// a C0 control or DEL, a C1 control (U+0080..U+009F, NEL among them) or a
// line or paragraph separator (U+2028, U+2029), each as UTF-8. A stray byte
// 0x80..0x9F is no character: it counts as none here.
std::size_t controlCharacterLength(std::string_view text);
// True when `text` holds a control character: in a command's payload it
// would end its line early or start another command, on the dongle or in
// whatever shows the name later.
bool hasControlCharacter(std::string_view text);

// "%02X": upper-case hexadecimal with at least two digits.
std::string formatHex(int value);

// Formats an optional number as a payload, or no payload when it is absent.
std::optional<std::string> hexPayload(std::optional<int> value);

// A byte that continues a UTF-8 sequence: a character never starts there.
bool isUtf8ContinuationByte(char byte);

// Length in bytes of the valid UTF-8 sequence starting at text[0], or 0.
std::size_t validUtf8SequenceLength(std::string_view text);

// Well-formed UTF-8 throughout: no overlong forms, no surrogates, nothing
// past U+10FFFF.
bool isValidUtf8(std::string_view text);

}  // namespace vesk_fields

}  // namespace lumvara
