// The version rules: what a dongle's version text says and how two version
// texts compare.

#include <gtest/gtest.h>

#include <string>

#include "protocol/FirmwareVersion.hpp"

namespace lumvara {

namespace {

TEST(DongleFirmwareFrom, SplitsTheVariantAndSpotsSinkFirmware) {
    struct Case {
        std::string text;
        std::string variant;
        std::string firmwareVersion;
        bool a2dpSink;
    };
    const Case cases[] = {
        {"1.0.3", "", "1.0.3", false},
        {"1.0.3b", "b", "1.0.3", false},
        {"AS1.0.2", "", "AS1.0.2", true},
        {"AS1.0.2c", "c", "AS1.0.2", true},
        {"b", "b", "", false},
        {"", "", "", false},
        {"A", "A", "", false},
        {"as1.0", "", "as1.0", false},
        {"1.0.3-", "-", "1.0.3", false},
        // The last character as a whole: two, three and four bytes of UTF-8.
        {"1.0.3\xC3\xA9", "\xC3\xA9", "1.0.3", false},
        {"1.0.3\xE2\x82\xAC", "\xE2\x82\xAC", "1.0.3", false},
        {"1.0.3\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", "1.0.3", false},
        // Not a whole character at the end: just the last byte.
        {"1.0.3\x80", "\x80", "1.0.3", false},
        {"1.0.3\xE2\x82", "\x82", "1.0.3\xE2", false},
        {"\x80\x80\x80\x80\x80", "\x80", "\x80\x80\x80\x80", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const DongleFirmware firmware = dongleFirmwareFrom(c.text);
        EXPECT_EQ(firmware.variant, c.variant);
        EXPECT_EQ(firmware.firmwareVersion, c.firmwareVersion);
        EXPECT_EQ(firmware.a2dpSink, c.a2dpSink);
    }
}

TEST(CompareVersionRuns, OrdersRunByRun) {
    struct Case {
        std::string a;
        std::string b;
        int order;  // the sign compareVersionRuns(a, b) must have
    };
    const Case cases[] = {
        {"1.2.10", "1.2.9", 1},
        {"1.2.9", "1.2.3", 1},
        {"1.2.10", "1.2.3", 1},
        {"1.2.3", "1.2.3", 0},
        {"2.0", "1.99.99", 1},
        // Running out first makes the smaller text.
        {"1.2", "1.2.0", -1},
        {"1.0.3b", "1.0.3", 1},
        {"", "", 0},
        {"", "1.0", -1},
        {"", "a", -1},
        // Digit runs by value, whatever their length or leading zeros.
        {"1.02", "1.2", 0},
        {"1.010", "1.9", 1},
        {"1.000", "1.0", 0},
        {"18446744073709551616", "18446744073709551615", 1},
        {"1.99999999999999999999999999", "1.100000000000000000000000000", -1},
        {"0000000000000000000000000000000000001", "1", 0},
        // Text runs byte by byte.
        {"1.0.3b", "1.0.3a", 1},
        {"1.0-rc", "1.0-beta", 1},
        {"1.0.3B", "1.0.3b", -1},
        {"AS1.0.2", "AS1.0.10", -1},
        {"1.0.b", "1.0.3", 1},
        // A text run against a digit run compares as text.
        {"a1", "1a", 1},
        {"-1", "1", -1},
        {"v1.0", "1.0", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.a + " vs " + c.b);
        const int forward = compareVersionRuns(c.a, c.b);
        const int backward = compareVersionRuns(c.b, c.a);
        EXPECT_EQ((forward > 0) - (forward < 0), c.order);
        EXPECT_EQ((backward > 0) - (backward < 0), -c.order);
        EXPECT_EQ(isNewerVersion(c.a, c.b), c.order > 0);
    }
}

TEST(IsNewerVersion, AnEmptyOrFailedLatestNeverAsksForAnUpgrade) {
    for (const char* current : {"", "0", "1.0.3", "AS1.0.2", "b"}) {
        SCOPED_TRACE(current);
        EXPECT_FALSE(isNewerVersion("", current));
    }
}

}  // namespace

}  // namespace lumvara
