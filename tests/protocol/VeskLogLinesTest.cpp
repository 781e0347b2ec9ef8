// The diagnostic lines the parser and the OK decoder print.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "protocol/VeskFields.hpp"
#include "protocol/VeskMessages.hpp"
#include "protocol/VeskParser.hpp"
#include "tests/support/LogCapture.hpp"

namespace lumvara {

namespace {

using testing::ElementsAre;
using testing::IsEmpty;

// The capture is a fixture member, so it is in place before each test body starts and goes when
// that test ends.
class ProtocolLog : public testing::Test {
  protected:
    LogCapture log;

    // The lines printed while parsing `line`; a decoding error is expected
    // for some lines and does not matter here.
    std::vector<std::string> linesFor(std::string_view line) {
        // Drops the lines of earlier calls, so one test can check many inputs one by one.
        log.clear();
        // Lines printed before the throw stay in the capture, which is what lets failing input be
        // checked too.
        try {
            VeskParser().run(line);
        } catch (const VeskDecodeError&) {
        }
        return log.lines();
    }
};

std::string created(std::string_view header) {
    return "VeskParser: create a " + std::string(header) + " message";
}

// Listed in the parser's table: one line per received line, whatever the
// decoder then makes of it.
TEST_F(ProtocolLog, ListedHeaderIsPrintedBeforeItsDecoderRuns) {
    struct Case {
        std::string_view line;
        std::string_view why;
    };
    for (const Case& c : {
             Case{"AM=02", "decodes"},
             Case{"AM=2", "wrong length"},
             Case{"AM=0A", "decoding error"},
             Case{"BN=\xFF", "decoding error"},
             Case{"AC", "decoding error"},
             Case{"FN=00,A1B2C3D4E5F6,", "wrong length"},
             Case{"OK", "decodes"},
         }) {
        // ElementsAre demands exactly this one line, so an extra line from a decoder fails too.
        // For "AM=02" the first two characters give "VeskParser: create a AM message".
        EXPECT_THAT(linesFor(c.line), ElementsAre(created(c.line.substr(0, 2))))
            << testing::PrintToString(c.line) << " (" << c.why << ")";
    }
}

TEST_F(ProtocolLog, EveryListedHeaderIsPrinted) {
    for (std::string_view header :
         {"OK", "PL", "AD", "AM", "LA", "ST", "BM", "BN", "FN", "ER", "AC", "LF", "VR", "FT"}) {
        // The bare header is the whole line here, so a decoder may well reject it and print more;
        // only the first line is compared.
        std::vector<std::string> lines = linesFor(header);
        // Stops the test before front() is called on an empty vector.
        ASSERT_FALSE(lines.empty()) << header;
        EXPECT_EQ(lines.front(), created(header));
    }
}

TEST_F(ProtocolLog, WrongLengthOkAlsoPrintsItsFailure) {
    for (std::string_view line : {"OK=", "OKAY", "OK=00"}) {
        // The order matters: the parser's line comes first, then the decoder's.
        EXPECT_THAT(linesFor(line), ElementsAre(created("OK"), "OK msg create failed")) << line;
    }
}

TEST_F(ProtocolLog, NothingForShortLinesUnlistedHeadersOrANonAsciiHeader) {
    // Besides lines under two characters and unlisted codes, "ok" and "am=02" show that headers
    // match by exact case.
    for (std::string_view line :
         {"", "O", "BE=01", "MD=01", "ok", "am=02", "ZZ", "~~", "\x80K", "O\xFF=01"}) {
        EXPECT_THAT(linesFor(line), IsEmpty()) << testing::PrintToString(line);
    }
}

// Called directly, only the OK decoder prints, and only when it fails.
TEST_F(ProtocolLog, DecodersThemselvesPrintOnlyAFailedOk) {
    VeskMsgOk::create_valid_msg("OK");
    EXPECT_THAT(log.lines(), IsEmpty());
    VeskMsgAm::create_valid_msg("AM=2");
    VeskMsgBm::create_valid_msg("BM=050");
    VeskMsgFn::create_valid_msg("FN=0");
    // Nothing is cleared between the calls, so this covers all four so far, and the final check
    // sees only the last one.
    EXPECT_THAT(log.lines(), IsEmpty());
    VeskMsgOk::create_valid_msg("OK=");
    EXPECT_THAT(log.lines(), ElementsAre("OK msg create failed"));
}

TEST(ProtocolLogSink, SetReturnsThePreviousSinkAndEmptyRestoresStdout) {
    std::vector<std::string> first, second;
    VeskLogSink original = setVeskLogSink([&](std::string_view line) { first.emplace_back(line); });
    veskLog({"one ", "line"});
    VeskLogSink previous =
        setVeskLogSink([&](std::string_view line) { second.emplace_back(line); });
    ASSERT_TRUE(previous);
    // Calling the returned sink must add to `first`, which proves it is the one installed before.
    // The pieces "one " and "line" reach a sink as one string.
    previous("handed back");
    veskLog("two");
    // With an empty sink the text goes to stdout with a newline added, hence "to stdout\n" below.
    setVeskLogSink({});
    testing::internal::CaptureStdout();
    veskLog({"to ", "stdout"});
    std::string printed = testing::internal::GetCapturedStdout();
    setVeskLogSink(std::move(original));
    EXPECT_THAT(first, ElementsAre("one line", "handed back"));
    EXPECT_THAT(second, ElementsAre("two"));
    EXPECT_EQ(printed, "to stdout\n");
}

}  // namespace

}  // namespace lumvara
