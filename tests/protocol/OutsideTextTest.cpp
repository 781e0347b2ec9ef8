// Outside text on its way into a log line, a terminal or a label: which
// characters are escaped or replaced, where a long text is cut, and that no
// hostile text gets a control character or a broken UTF-8 sequence through.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol/OutsideText.hpp"
#include "protocol/VeskFields.hpp"
#include "protocol/VeskLog.hpp"
#include "tests/support/HostileTexts.hpp"
#include "tests/support/LogCapture.hpp"

namespace lumvara {

namespace {

using testing::ElementsAre;

constexpr std::size_t LOG_LIMIT = 256;
// "…(cut, 1048576 bytes)" at most.
constexpr std::size_t CUT_MARK_MAX = 32;

// Nothing a terminal or a log reader would take for anything but text.
void expectInert(const std::string& text) {
    EXPECT_FALSE(vesk_fields::hasControlCharacter(text)) << testing::PrintToString(text);
    EXPECT_TRUE(vesk_fields::isValidUtf8(text)) << testing::PrintToString(text);
}

struct Escaped {
    std::string text;
    std::string escaped;
};

TEST(OutsideText, ControlsStrayBytesAndBackslashesAreEscapedVisibly) {
    const Escaped cases[] = {
        {"Buds Pro", "Buds Pro"},
        {"a\nb\rc\td", "a\\nb\\rc\\td"},
        {std::string("\0\x1B\x7F", 3), "\\x00\\x1B\\x7F"},
        {"\xC2\x85|\xC2\x80|\xC2\x9F", "\\u0085|\\u0080|\\u009F"},
        {"\xE2\x80\xA8\xE2\x80\xA9", "\\u2028\\u2029"},
        // Stray continuation bytes, a cut sequence, a byte never in UTF-8.
        {"\x9B\x85|\xE2\x82|\xFF", "\\x9B\\x85|\\xE2\\x82|\\xFF"},
        // A backslash already in the text cannot pass for an escape.
        {"a\\nb", "a\\\\nb"},
        // Other characters pass, those beside the escaped ones included.
        {"K\xC3\xBC\x63he \xC2\xA0\xE2\x80\xA7\xE2\x80\xAA \xF0\x9F\x8E\xA7 & <>",
         "K\xC3\xBC\x63he \xC2\xA0\xE2\x80\xA7\xE2\x80\xAA \xF0\x9F\x8E\xA7 & <>"},
    };
    for (const Escaped& c : cases) {
        EXPECT_EQ(escapedForLog(c.text), c.escaped) << testing::PrintToString(c.text);
        EXPECT_EQ(escapedForTerminal(c.text), c.escaped) << testing::PrintToString(c.text);
    }
}

TEST(OutsideText, LongTextIsCutBetweenCharactersAndEscapesWithAMark) {
    struct Cut {
        std::string text;
        std::size_t maxBytes;
        std::string expected;
    };
    const Cut cases[] = {
        {"abcd", 4, "abcd"},
        {"abcde", 4, "abcd\u2026(cut, 5 bytes)"},
        // The escape of ESC takes four bytes: it goes whole or not at all.
        {"ab\x1B", 5, "ab\u2026(cut, 3 bytes)"},
        {"ab\x1B", 6, "ab\\x1B"},
        // So does a character of two bytes.
        {"a\xC3\xA9", 2, "a\u2026(cut, 3 bytes)"},
        {"", 0, ""},
    };
    for (const Cut& c : cases)
        EXPECT_EQ(escapedForLog(c.text, c.maxBytes), c.expected) << testing::PrintToString(c.text);

    const std::string megabyte(1 << 20, '\n');
    std::string kept;
    while (kept.size() < LOG_LIMIT)
        kept += "\\n";
    EXPECT_EQ(escapedForLog(megabyte), kept + "\u2026(cut, 1048576 bytes)");
    // The terminal is shown the whole text.
    EXPECT_EQ(escapedForTerminal(megabyte).size(), 2 * megabyte.size());
}

TEST(OutsideText, DisplayedTextShowsEachControlAndStrayByteAsAReplacement) {
    const Escaped cases[] = {
        {"Tom & Jerry", "Tom & Jerry"},
        {"a\nb\x1B[2J", "a\uFFFDb\uFFFD[2J"},
        {"NEL\xC2\x85|\xE2\x80\xA8|", "NEL\uFFFD|\uFFFD|"},
        {"\x9B\xE2\x82|\xFF", "\uFFFD\uFFFD\uFFFD|\uFFFD"},
        {"back\\slash K\xC3\xBC\x63he", "back\\slash K\xC3\xBC\x63he"},
    };
    for (const Escaped& c : cases)
        EXPECT_EQ(shownOutsideText(c.text), c.escaped) << testing::PrintToString(c.text);
}

TEST(OutsideText, NoHostileTextGetsThroughAnyForm) {
    for (const std::string& text : hostileTexts()) {
        SCOPED_TRACE(testing::PrintToString(text.substr(0, 40)));
        const std::string logged = escapedForLog(text);
        expectInert(logged);
        EXPECT_LE(logged.size(), LOG_LIMIT + CUT_MARK_MAX);
        expectInert(escapedForTerminal(text));
        expectInert(shownOutsideText(text));
    }
}

TEST(OutsideText, ControlCharactersAreFoundWhereverTheyStand) {
    struct Case {
        std::string text;
        bool control;
    };
    const Case cases[] = {
        {"", false},
        {"Lounge \xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xA7", false},
        {"\xC2\xA0\xC2\xBF\xE2\x80\xA7\xE2\x80\xAA\xE2\x81\xA8", false},
        {"end\n", true},
        {"\x7F", true},
        {"\xC2\x85", true},
        {"x\xC2\x9Fy", true},
        {"x\xE2\x80\xA8", true},
        {"\xE2\x80\xA9y", true},
        // Bytes that are no character are left to the UTF-8 checks.
        {"\x85\x9B", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(vesk_fields::hasControlCharacter(c.text), c.control)
            << testing::PrintToString(c.text);
}

class OutsideTextLog : public testing::Test {
  protected:
    LogCapture log;
};

// Whatever a caller forgot to escape, the line stays one line.
TEST_F(OutsideTextLog, EveryLineIsEscapedWholeAndEscapedPiecesAreNotEscapedTwice) {
    veskLog({"raw ", "X\nVeskInterface: send BC:BE=stolen\x1B]0;t\x07"});
    veskLog({"piece ", escapedForLog("a\\b\n")});
    veskLog("plain \\ line \xC3\xA9");
    EXPECT_THAT(log.lines(), ElementsAre("raw X\\nVeskInterface: send BC:BE=stolen\\x1B]0;t\\x07",
                                         "piece a\\\\b\\n", "plain \\ line \xC3\xA9"));

    for (const std::string& text : hostileTexts()) {
        log.clear();
        veskLog({"raw ", text});
        veskLog({"escaped ", escapedForLog(text)});
        const std::vector<std::string> lines = log.lines();
        ASSERT_EQ(lines.size(), 2u);
        expectInert(lines[0]);
        expectInert(lines[1]);
        EXPECT_LE(lines[1].size(), LOG_LIMIT + CUT_MARK_MAX + 8);
    }
}

}  // namespace

}  // namespace lumvara
