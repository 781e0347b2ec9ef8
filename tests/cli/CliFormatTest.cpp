/*
 * Pins the exact text that the command line's formatting functions give: jsonString, statusJson
 * and devicesJson as JSON, statusText and devicesText as readable lines. A parameterised table
 * covers string escaping, while the later tests start from connectedStatus(), a filled-in status
 * that a test copies and changes in a few fields. JSON is compared whole where names and order
 * count, and by substring where a single field is in question. The last test sends hostile texts
 * through the readable output and checks properties of the result: line count, control characters
 * and UTF-8 validity.
 */
#include "cli/CliFormat.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "protocol/VeskFields.hpp"
#include "tests/support/HostileTexts.hpp"

namespace lumvara {

namespace {

using testing::HasSubstr;

// One row of the table: raw bytes in, the complete JSON literal out, its quotes included. The text
// is a std::string, so a row can hold a NUL byte if it gives the length.
struct Escape {
    std::string text;
    std::string json;
};

// Bytes outside printable ASCII as \xHH, so that each case's name is one line.
void PrintTo(const Escape& row, std::ostream* out) {
    *out << '"';
    // Read as unsigned char, because where plain char is signed a byte such as 0xC3 would be
    // negative and its shifted value would index before the start of HEX.
    for (unsigned char byte : row.text) {
        if (byte >= 0x20 && byte < 0x7f) {
            *out << byte;
        } else {
            // High nibble first: 0xC3 takes HEX[12] and HEX[3] and prints as \xC3.
            constexpr char HEX[] = "0123456789ABCDEF";
            *out << "\\x" << HEX[byte >> 4] << HEX[byte & 15];
        }
    }
    *out << '"';
}

class JsonStrings : public testing::TestWithParam<Escape> {};

// Equality covers the validity too, since each expected literal in the table is itself valid
// UTF-8.
TEST_P(JsonStrings, AreEscapedAndAlwaysValidUtf8) {
    EXPECT_EQ(jsonString(GetParam().text), GetParam().json);
}

INSTANTIATE_TEST_SUITE_P(
    Table, JsonStrings,
    testing::Values(Escape{"", R"("")"}, Escape{"Buds", R"("Buds")"},
                    Escape{R"(say "hi")", R"("say \"hi\"")"}, Escape{R"(a\b)", R"("a\\b")"},
                    Escape{"a/b", R"("a/b")"}, Escape{"1\n2\r3\t4", R"("1\n2\r3\t4")"},
                    Escape{std::string("\0", 1), R"("\u0000")"},
                    Escape{"\x01\x1f", R"("\u0001\u001f")"}, Escape{"\b\f", R"("\u0008\u000c")"},
                    // DEL needs no escape in JSON.
                    Escape{"\x7f", "\"\x7f\""},
                    // UTF-8 passes through as it is, four-byte characters too.
                    Escape{"J\xc3\xbcrgen \xe2\x84\xa2 \xf0\x9f\x8e\xa7",
                           "\"J\xc3\xbcrgen \xe2\x84\xa2 \xf0\x9f\x8e\xa7\""},
                    // What is not UTF-8 becomes U+FFFD, one for each byte that starts nothing.
                    Escape{"a\xff"
                           "b",
                           R"("a\ufffdb")"},
                    Escape{"\xc3", R"("\ufffd")"}, Escape{"\xc3(", R"("\ufffd(")"},
                    Escape{"\xc0\xaf", R"("\ufffd\ufffd")"},
                    Escape{"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},
                    Escape{"\xf4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"}));

// The quotes in the broadcast name and the two-byte letter in a device name make the whole-object
// comparison cover escaping inside fields as well. The switches mix true and false, so a constant
// written for them all would show.
DongleStatus connectedStatus() {
    DongleStatus status;
    status.connected = true;
    status.port = "ttyACM0";
    status.firmwareVersion = "1.4.2";
    status.audioMode = 1;
    status.sourceState = 6;
    status.leAudioState = 0;
    status.codec = "LC3";
    status.rssi = -61;
    status.broadcastName = "Night \"Cast\"";
    status.publicBroadcast = true;
    status.broadcastHighQuality = false;
    status.broadcastEncrypt = true;
    status.led = true;
    status.aptxLossless = false;
    status.gattClient = true;
    status.preferLeAudio = false;
    status.recentDevices = {"Aurel Buds", "J\xc3\xbcrgen's Phone"};
    return status;
}

// The field names and their order are what scripts rely on.
TEST(StatusJson, GivesEveryFieldUnderItsStableName) {
    // The last piece is an ordinary literal because a raw string would not turn \xc3 into a byte.
    // The closing line feed is part of the output.
    EXPECT_EQ(statusJson(connectedStatus()),
              R"({"connected":true,"port":"ttyACM0","firmwareVersion":"1.4.2",)"
              R"("audioMode":"gaming","sourceState":6,"leAudioState":0,"codec":"LC3",)"
              R"("rssi":-61,"broadcastName":"Night \"Cast\"","publicBroadcast":true,)"
              R"("broadcastHighQuality":false,"broadcastEncrypt":true,"led":true,)"
              R"("aptxLossless":false,"gattClient":true,"preferLeAudio":false,)"
              "\"recentDevices\":[\"Aurel Buds\",\"J\xc3\xbcrgen's Phone\"]}\n");
}

// Unknown modes and states become null, but the port stays an empty string and the signal strength
// stays 0, so a reader of the JSON has to treat those two as not known.
TEST(StatusJson, GivesNullForWhatTheDongleHasNotTold) {
    const std::string json = statusJson(DongleStatus{});
    EXPECT_THAT(json, HasSubstr(R"("connected":false,"port":"",)"));
    EXPECT_THAT(json, HasSubstr(R"("audioMode":null,"sourceState":null,"leAudioState":null,)"));
    EXPECT_THAT(json, HasSubstr(R"("rssi":0,)"));
    EXPECT_THAT(json, HasSubstr(R"("recentDevices":[]})"));
}

TEST(StatusJson, NamesEachAudioMode) {
    DongleStatus status = connectedStatus();
    // Mode 3 has no name and gives null, just as a default status does, instead of showing the
    // bare number.
    const std::vector<std::pair<std::uint8_t, std::string>> modes{{0, R"("audioMode":"hq")"},
                                                                  {1, R"("audioMode":"gaming")"},
                                                                  {2, R"("audioMode":"broadcast")"},
                                                                  {3, R"("audioMode":null)"}};
    for (const auto& [mode, field] : modes) {
        status.audioMode = mode;
        EXPECT_THAT(statusJson(status), HasSubstr(field));
    }
}

TEST(StatusText, IsOneReadableLinePerValue) {
    DongleStatus status = connectedStatus();
    // A state set to UNKNOWN prints as a word, whereas source state 6 prints its name with the
    // number behind it.
    status.leAudioState = DongleStatus::UNKNOWN;
    const std::string text = statusText(status);
    // Each expected piece ends in a line feed, which proves that nothing follows the value on its
    // line.
    for (const char* line :
         {"Connected: yes\n", "Port: ttyACM0\n", "Audio mode: gaming\n",
          "Source state: Audio streaming (6)\n", "LE Audio state: unknown\n", "RSSI: -61 dBm\n",
          "Broadcast name: Night \"Cast\"\n", "Encrypted broadcast: on\n",
          "High-quality music broadcast: off\n", "Recent device 1: Aurel Buds\n",
          "Recent device 2: J\xc3\xbcrgen's Phone\n"})
        EXPECT_THAT(text, HasSubstr(line));

    // Here 0 means no reading, while the JSON passes the 0 on. An empty device list still gets one
    // line.
    status.rssi = 0;
    status.recentDevices.clear();
    EXPECT_THAT(statusText(status), HasSubstr("RSSI: unknown\n"));
    EXPECT_THAT(statusText(status), HasSubstr("Recent devices: none\n"));
}

TEST(StatusText, ShowsNothingButTheConnectionWithoutADongle) {
    EXPECT_EQ(statusText(DongleStatus{}), "Connected: no\n");
}

TEST(Devices, AreNumberedFromOne) {
    // The second name holds a real tab: the readable list must show it as a backslash and a t.
    const std::vector<std::string> devices{"Aurel Buds", "Tab\there"};
    EXPECT_EQ(devicesText(devices), "1  Aurel Buds\n2  Tab\\there\n");
    EXPECT_EQ(devicesJson(devices),
              R"({"devices":[{"number":1,"name":"Aurel Buds"},{"number":2,"name":"Tab\there"}]})"
              "\n");
    // Without devices the JSON is still a complete object, but the readable list is empty, without
    // even a line feed.
    EXPECT_EQ(devicesJson({}), "{\"devices\":[]}\n");
    EXPECT_EQ(devicesText({}), "");
}

// A dongle's names cannot add lines to the readable output or reach the
// terminal as escape sequences; the JSON escapes them its own way.
TEST(PlainOutput, EscapesTheControlCharactersOfOutsideTexts) {
    EXPECT_EQ(devicesText({"\x1B]0;owned\x07\x1B[2J", "NEL\xC2\x85LS\xE2\x80\xA8\\"}),
              "1  \\x1B]0;owned\\x07\\x1B[2J\n2  NEL\\u0085LS\\u2028\\\\\n");
    DongleStatus status = connectedStatus();
    status.broadcastName = "Cast\nLED: off";
    EXPECT_THAT(statusText(status), HasSubstr("Broadcast name: Cast\\nLED: off\n"));

    // The baseline for the loop below. The hostile status also has two recent devices, so both
    // texts must have the same number of lines.
    const std::string plainLines = statusText(connectedStatus());
    const auto lineCount = [](const std::string& text) {
        return std::count(text.begin(), text.end(), '\n');
    };
    // Control characters other than the line ends.
    const auto hasControlInLine = [](const std::string& text) {
        // A line feed smuggled in by a name would go unseen here, which is why the loop compares
        // the line counts as well.
        std::string withoutLineEnds = text;
        std::erase(withoutLineEnds, '\n');
        return vesk_fields::hasControlCharacter(withoutLineEnds);
    };
    for (const std::string& text : hostileTexts()) {
        SCOPED_TRACE(testing::PrintToString(text.substr(0, 40)));
        DongleStatus hostile = connectedStatus();
        // The same text goes into four string fields at once, so a single unescaped one is enough
        // to fail the checks.
        hostile.port = hostile.firmwareVersion = hostile.codec = hostile.broadcastName = text;
        hostile.recentDevices = {text, "Aurel Buds"};
        const std::string shown = statusText(hostile);
        EXPECT_EQ(lineCount(shown), lineCount(plainLines));
        EXPECT_FALSE(hasControlInLine(shown));
        EXPECT_TRUE(vesk_fields::isValidUtf8(shown));

        const std::string devices = devicesText(hostile.recentDevices);
        EXPECT_EQ(lineCount(devices), 2);
        EXPECT_FALSE(hasControlInLine(devices));
        EXPECT_TRUE(vesk_fields::isValidUtf8(devices));
    }
}

}  // namespace

}  // namespace lumvara
