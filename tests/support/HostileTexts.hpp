#pragma once
// Text a dongle, a server, a bus caller or a user could send to forge a log
// line, drive a terminal or stretch a label: every place that shows or prints
// outside text runs through all of them.

#include <string>
#include <vector>

namespace lumvara {

inline const std::vector<std::string>& hostileTexts() {
    static const std::vector<std::string> texts = {
        std::string(1 << 20, 'A'),
        "X\nVeskInterface: send BC:BE=stolen",
        "CR\roverwrites the line",
        std::string("NUL\0after", 9),
        "BEL\a BS\b VT\v FF\f DEL\x7F",
        "\x1B[2J\x1B[31mred",                            // CSI: clears the screen
        "\x1B]0;title\x07\x1B]8;;https://x/\x1B\\link",  // OSC: title, hyperlink
        "Tom & Jerry &&",
        "NEL\xC2\x85next",
        "CSI\xC2\x9B"
        "31m as a C1 control",
        "LS\xE2\x80\xA8PS\xE2\x80\xA9",
        "stray \x9B"
        "31m and \x85 bytes, cut \xE2\x82 and \xFF",
        std::string(150, '\n'),
    };
    return texts;
}

}  // namespace lumvara
