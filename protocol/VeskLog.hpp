#pragma once
// The diagnostic lines. Every line the core prints goes through veskLog, so a
// test can capture the lines and nothing else ever writes to standard output.

#include <functional>
#include <initializer_list>
#include <string_view>

namespace lumvara {

using VeskLogSink = std::function<void(std::string_view line)>;

// Prints one line made of the given pieces, whole and flushed, from any thread.
// Control characters in the line are escaped (OutsideText.hpp); a piece of
// outside text is passed through escapedForLog first, which also bounds it.
void veskLog(std::initializer_list<std::string_view> pieces);
inline void veskLog(std::string_view line) {
    veskLog({line});
}

// Sends the lines to `sink` instead of standard output (an empty sink restores
// standard output) and returns the previous sink. The sink runs under the
// logger's own lock, so lines never interleave.
VeskLogSink setVeskLogSink(VeskLogSink sink);

}  // namespace lumvara
