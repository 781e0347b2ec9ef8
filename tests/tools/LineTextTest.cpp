/*
 * These tests pin down what line_text does with raw input, from cutting a byte stream into lines
 * to escaping bytes and reading numbers. The splitter cases pass their chunks one by one through a
 * single LineSplitter, so a line begun in one chunk has to survive until a later one ends it.
 */
#include "tools/emu/LineText.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lumvara {

namespace {

using Lines = std::vector<std::string>;

struct SplitCase {
    std::string name;
    std::vector<std::string> chunks;
    Lines lines;
};

// GoogleTest finds this by argument-dependent lookup and prints the name when a case fails, not
// the struct's raw bytes.
void PrintTo(const SplitCase& split, std::ostream* out) {
    *out << split.name;
}

class EmulatorLineSplitterTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(EmulatorLineSplitterTest, CutsTheStreamIntoLines) {
    line_text::LineSplitter splitter;
    Lines lines;
    for (const std::string& chunk : GetParam().chunks) {
        // feed() returns the lines completed so far, so a case's expected lines gather over
        // several calls and an unfinished tail never shows up.
        for (std::string& line : splitter.feed(chunk)) {
            lines.push_back(std::move(line));
        }
    }
    EXPECT_EQ(lines, GetParam().lines);
}

INSTANTIATE_TEST_SUITE_P(
    Streams, EmulatorLineSplitterTest,
    ::testing::Values(SplitCase{"OneLine", {"BC:VR\r\n"}, {"BC:VR"}},
                      SplitCase{
                          "SplitAcrossReads", {"BC:V", "R\r\nBC:AM\r", "\n"}, {"BC:VR", "BC:AM"}},
                      SplitCase{"BareCrLfIsAnEmptyLine", {"\r\n"}, {""}},
                      SplitCase{"LfAloneEndsALine", {"BC:ST\n"}, {"BC:ST"}},
                      SplitCase{"InnerCrIsKept", {"BC:BN=a\rb\r\n"}, {"BC:BN=a\rb"}},
                      SplitCase{"UnfinishedLineWaits", {"BC:VR\r\nBC:A"}, {"BC:VR"}},
                      SplitCase{"OverlongLineIsDroppedToItsEnd",
                                {std::string(5000, 'x'), "yyy\r\nBC:VR\r\n"},
                                {"BC:VR"}}),
    [](const auto& info) { return info.param.name; });

TEST(EmulatorLineTextTest, PrintableEscapesOnlyWhatATerminalCannotShow) {
    EXPECT_EQ(line_text::printable("BN=J\xC3\xBCrgen"), "BN=J\xC3\xBCrgen");
    EXPECT_EQ(line_text::printable("BN=\xFF\xFE"), "BN=\\xFF\\xFE");
    EXPECT_EQ(line_text::printable("a\r\n\x7F"), "a\\x0D\\x0A\\x7F");
    // A lead byte without its continuation is escaped, whereas the complete pair C3 BC above
    // passes unchanged.
    EXPECT_EQ(line_text::printable("J\xC3"), "J\\xC3");
}

TEST(EmulatorLineTextTest, ParseNumberTakesOnlyWholeDigitStrings) {
    EXPECT_EQ(line_text::parseNumber("0A", 16), 10);
    EXPECT_EQ(line_text::parseNumber("c4", 16), 0xC4);
    EXPECT_EQ(line_text::parseNumber("14", 10), 14);
    // "0A" is refused here only because of base 10; the same text gives 10 in base 16.
    for (const char* bad : {"", "0A", "-1", "+1", " 1", "1 ", "1x"}) {
        EXPECT_EQ(line_text::parseNumber(bad, 10), std::nullopt) << '"' << bad << '"';
    }
}

}  // namespace

}  // namespace lumvara
