#pragma once
// Text that came from outside (the dongle's names and versions, the vendor's
// answer, the user's input) made safe to print or show: no control character
// reaches a log line, a terminal or a label as it is. Pure functions, any
// thread.

#include <cstddef>
#include <string>
#include <string_view>

namespace lumvara {

// `outsideText` for a diagnostic line: control characters (C0, DEL, C1,
// U+2028, U+2029) and bytes of no valid UTF-8 sequence as visible escapes
// (\n, \r, \t, \xNN for a byte, \uNNNN for a character), and a backslash as
// \\, so that the escapes cannot be forged either. Past `maxBytes` of
// output the rest is left out, between characters and escapes, for the mark
// "…(cut, N bytes)", N the length of the whole text.
std::string escapedForLog(std::string_view outsideText, std::size_t maxBytes = 256);

// The escapes of escapedForLog on the whole text, for a terminal that shows
// it all.
std::string escapedForTerminal(std::string_view outsideText);

// `outsideText` for a label or a list row: each control character, and each
// byte of no valid UTF-8 sequence, shown as U+FFFD. Always valid UTF-8.
std::string shownOutsideText(std::string_view outsideText);

// Escapes the control characters and stray bytes of a whole line in place,
// as escapedForLog does, backslashes left as they are: the pieces that
// needed more were escaped before, and must not be escaped twice.
void escapeLine(std::string& line);

}  // namespace lumvara
