/*
 * Drives the dongle model directly, without a pty: host lines go in as strings without CR LF, and
 * the replies come back as a list of lines. Tests build their own model, so nothing carries over
 * between cases. The parameterised suites pair a line with its expected replies, and those for
 * rejections and faults also compare describe() before and after, to show that nothing was carried
 * out. Others set fields through settings() and check how reports are written. The device tests
 * cut the list report at fixed byte offsets to compare indexes, addresses and names.
 */
#include "tools/emu/DongleModel.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace lumvara {

namespace {

using Lines = std::vector<std::string>;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// Used by both the query and the rejection suites. replies is the complete answer, so an extra
// line fails the comparison as well.
struct Exchange {
    std::string hostLine;
    Lines replies;
};

void PrintTo(const Exchange& exchange, std::ostream* out) {
    *out << '"' << exchange.hostLine << '"';
}

class EmulatorModelQueryTest : public ::testing::TestWithParam<Exchange> {};

TEST_P(EmulatorModelQueryTest, AnswersWithTheFactoryState) {
    DongleModel model;
    EXPECT_EQ(model.handleHostLine(GetParam().hostLine), GetParam().replies);
}

INSTANTIATE_TEST_SUITE_P(
    Queries, EmulatorModelQueryTest,
    ::testing::Values(Exchange{"BC:VR", {"VR=1.4.2b"}}, Exchange{"BC:AM", {"AM=00"}},
                      Exchange{"BC:ST", {"ST=04"}}, Exchange{"BC:LA", {"LA=00"}},
                      Exchange{"BC:LF", {"LF=01"}}, Exchange{"BC:BM", {"BM=02"}},
                      Exchange{"BC:BN", {"BN=Lumvara Cast"}}, Exchange{"BC:FT", {"FT=05"}},
                      Exchange{"BC:AC", {"AC=06,C4,0258"}}));

// A command that must be accepted, then the query that should show the new value.
struct Setting {
    std::string command;
    std::string query;
    std::string answerAfter;
};

void PrintTo(const Setting& setting, std::ostream* out) {
    *out << '"' << setting.command << '"';
}

class EmulatorModelSettingTest : public ::testing::TestWithParam<Setting> {};

TEST_P(EmulatorModelSettingTest, AcceptsAndKeepsTheValue) {
    DongleModel model;
    // Both lines go to the same model, so the second answer proves that the value was stored and
    // not just acknowledged.
    EXPECT_THAT(model.handleHostLine(GetParam().command), ElementsAre("OK"));
    EXPECT_THAT(model.handleHostLine(GetParam().query), ElementsAre(GetParam().answerAfter));
}

// The cases sit on the limits: AM up to 02, BM and FT from 00 to 07, and names from 1 to 30 bytes.
// The rejection suites take the first value beyond each.
INSTANTIATE_TEST_SUITE_P(
    Settings, EmulatorModelSettingTest,
    ::testing::Values(Setting{"BC:AM=02", "BC:AM", "AM=02"}, Setting{"BC:AM=01", "BC:AM", "AM=01"},
                      Setting{"BC:LF=00", "BC:LF", "LF=00"}, Setting{"BC:BM=00", "BC:BM", "BM=00"},
                      Setting{"BC:BM=07", "BC:BM", "BM=07"}, Setting{"BC:FT=00", "BC:FT", "FT=00"},
                      Setting{"BC:FT=07", "BC:FT", "FT=07"},
                      Setting{"BC:BN=J\xC3\xBCrgen's Phone", "BC:BN", "BN=J\xC3\xBCrgen's Phone"},
                      Setting{"BC:BN=" + std::string(30, 'n'), "BC:BN",
                              "BN=" + std::string(30, 'n')},
                      Setting{"BC:BN=A", "BC:BN", "BN=A"}));

class EmulatorModelRejectionTest : public ::testing::TestWithParam<Exchange> {};

TEST_P(EmulatorModelRejectionTest, AnswersAnErrorAndChangesNothing) {
    DongleModel model;
    // A snapshot of the visible state. An error reply alone wouldn't show that the value had been
    // left untouched.
    Lines before = model.describe();
    EXPECT_EQ(model.handleHostLine(GetParam().hostLine), GetParam().replies);
    EXPECT_EQ(model.describe(), before);
}

// The answer to malformed lines, values out of range and devices that don't exist. ER=01 is a
// different answer, seen for an overlong key and for headers set to be rejected.
const Lines FORMAT_ERROR{"ER=02"};

// Values need two digits, so AM=2 fails although AM=02 is accepted. FT is decimal, which rules out
// 0a.
INSTANTIATE_TEST_SUITE_P(
    BadValues, EmulatorModelRejectionTest,
    ::testing::Values(Exchange{"BC:AM=03", FORMAT_ERROR}, Exchange{"BC:AM=zz", FORMAT_ERROR},
                      Exchange{"BC:AM=", FORMAT_ERROR}, Exchange{"BC:AM=2", FORMAT_ERROR},
                      Exchange{"BC:LF=02", FORMAT_ERROR}, Exchange{"BC:BM=08", FORMAT_ERROR},
                      Exchange{"BC:FT=08", FORMAT_ERROR}, Exchange{"BC:FT=0a", FORMAT_ERROR},
                      Exchange{"BC:AM=-1", FORMAT_ERROR}, Exchange{"BC:MD=02", FORMAT_ERROR},
                      Exchange{"BC:MD", FORMAT_ERROR}));

// A name of 31 bytes is one over the limit, and the limit counts bytes. Names must also be valid
// UTF-8. The key of 17 bytes is one too long as well, but it gets ER=01 rather than a format
// error.
INSTANTIATE_TEST_SUITE_P(
    BadTexts, EmulatorModelRejectionTest,
    ::testing::Values(Exchange{"BC:BN=", FORMAT_ERROR},
                      Exchange{"BC:BN=" + std::string(31, 'n'), FORMAT_ERROR},
                      Exchange{"BC:BN=\xFF\xFE", FORMAT_ERROR},
                      Exchange{"BC:BN=\xC0\xAF", FORMAT_ERROR},      // overlong "/"
                      Exchange{"BC:BN=\xED\xA0\x80", FORMAT_ERROR},  // a surrogate
                      Exchange{"BC:BN=J\xC3", FORMAT_ERROR},         // cut short
                      Exchange{"BC:BE=", FORMAT_ERROR}, Exchange{"BC:BE", FORMAT_ERROR},
                      Exchange{"BC:BE=" + std::string(17, 'k'), {"ER=01"}}));

// The default list holds devices 00 to 02, so 03 is the first index without a device. TC needs an
// index, and FN takes no value.
INSTANTIATE_TEST_SUITE_P(BadDevices, EmulatorModelRejectionTest,
                         ::testing::Values(Exchange{"BC:TC=03", FORMAT_ERROR},
                                           Exchange{"BC:TC", FORMAT_ERROR},
                                           Exchange{"BC:CP=03", FORMAT_ERROR},
                                           Exchange{"BC:CP=zz", FORMAT_ERROR},
                                           Exchange{"BC:FN=00", FORMAT_ERROR}));

// A line needs the prefix BC: in capitals and a known header of two letters, followed by nothing
// or by "=". VR and ST can be queried but not set, and IQ takes no value.
INSTANTIATE_TEST_SUITE_P(
    BadLines, EmulatorModelRejectionTest,
    ::testing::Values(Exchange{"", FORMAT_ERROR}, Exchange{"AM", FORMAT_ERROR},
                      Exchange{"bc:VR", FORMAT_ERROR}, Exchange{"BC:", FORMAT_ERROR},
                      Exchange{"BC:A", FORMAT_ERROR}, Exchange{"BC:AMX02", FORMAT_ERROR},
                      Exchange{"BC:ZZ", FORMAT_ERROR}, Exchange{"BC:VR=1", FORMAT_ERROR},
                      Exchange{"BC:ST=04", FORMAT_ERROR}, Exchange{"BC:IQ=01", FORMAT_ERROR}));

// One scenario: faults to set, a host line, and the replies, where an empty list means that the
// model stays silent.
struct FaultCase {
    // Becomes part of the test's name, so it must be unique and made of letters, digits or
    // underscores.
    std::string name;
    // A list of pairs rather than a map, because some cases set the same header twice to show that
    // the later fault wins.
    std::vector<std::pair<std::string, HeaderFault>> faults;  // set in this order
    std::string hostLine;
    Lines replies;
};

class EmulatorModelFaultTest : public ::testing::TestWithParam<FaultCase> {};

TEST_P(EmulatorModelFaultTest, AnswersFaultedHeadersOnlyAsFaultedAndCarriesNothingOut) {
    DongleModel model;
    for (const auto& [header, fault] : GetParam().faults) {
        model.setHeaderFault(header, fault);
    }
    // Taken after the faults are set, so the comparison covers the effect of the host line alone.
    Lines before = model.describe();
    EXPECT_EQ(model.handleHostLine(GetParam().hostLine), GetParam().replies);
    EXPECT_EQ(model.describe(), before);
}

constexpr auto IGNORE = HeaderFault::Ignore;
constexpr auto REJECT = HeaderFault::Reject;

// Framing is checked before faults: BC:AMX02 gets ER=02 even while AM is ignored, and so does a
// line without the prefix while AM is rejected. A rejected FN gives a single ER=01 in place of the
// whole list, and an ignored setting gets no OK.
INSTANTIATE_TEST_SUITE_P(
    Faults, EmulatorModelFaultTest,
    ::testing::Values(
        FaultCase{"IgnoredQuery", {{"AM", IGNORE}}, "BC:AM", {}},
        FaultCase{"IgnoredSetting", {{"AM", IGNORE}}, "BC:AM=02", {}},
        FaultCase{"IgnoredKey", {{"BE", IGNORE}}, "BC:BE=sesame", {}},
        FaultCase{"SeveralIgnored", {{"AM", IGNORE}, {"ST", IGNORE}}, "BC:ST", {}},
        FaultCase{"OthersAnswered", {{"AM", IGNORE}, {"FT", REJECT}}, "BC:ST", {"ST=04"}},
        FaultCase{"RejectedQuery", {{"FT", REJECT}}, "BC:FT", {"ER=01"}},
        FaultCase{"RejectedSetting", {{"AM", REJECT}}, "BC:AM=02", {"ER=01"}},
        FaultCase{"RejectedListIsOneLine", {{"FN", REJECT}}, "BC:FN", {"ER=01"}},
        FaultCase{"LastGivenWinsIgnore", {{"AM", REJECT}, {"AM", IGNORE}}, "BC:AM", {}},
        FaultCase{"LastGivenWinsReject", {{"AM", IGNORE}, {"AM", REJECT}}, "BC:AM", {"ER=01"}},
        FaultCase{"BadFramingStillBadFormat", {{"AM", IGNORE}}, "BC:AMX02", {"ER=02"}},
        FaultCase{"NoPrefixStillBadFormat", {{"AM", REJECT}}, "AM", {"ER=02"}}),
    [](const auto& info) { return info.param.name; });

TEST(EmulatorModelTest, ClearingOneKindOfFaultKeepsTheOther) {
    DongleModel model;
    model.setHeaderFault("LF", IGNORE);
    model.setHeaderFault("AM", IGNORE);
    model.setHeaderFault("FT", REJECT);
    // The headers come back sorted, although LF was set before AM.
    EXPECT_THAT(model.headersWith(IGNORE), ElementsAre("AM", "LF"));
    EXPECT_THAT(model.headersWith(REJECT), ElementsAre("FT"));

    // AM and LF answer normally again, while FT must still be rejected until its own kind is
    // cleared.
    model.clearHeaderFaults(IGNORE);
    EXPECT_THAT(model.handleHostLine("BC:AM=02"), ElementsAre("OK"));
    EXPECT_THAT(model.handleHostLine("BC:LF"), ElementsAre("LF=01"));
    EXPECT_THAT(model.handleHostLine("BC:FT"), ElementsAre("ER=01"));

    model.clearHeaderFaults(REJECT);
    EXPECT_THAT(model.handleHostLine("BC:FT"), ElementsAre("FT=05"));
    EXPECT_TRUE(model.headersWith(IGNORE).empty());
    EXPECT_TRUE(model.headersWith(REJECT).empty());
}

TEST(EmulatorModelTest, AcceptsActionsOnExistingDevices) {
    DongleModel model;
    // With three default devices, 02 is the last valid index. The lines share one model, and none
    // of them may remove a device that a later one needs.
    for (const char* line : {"BC:IQ", "BC:MD=01", "BC:MD=00", "BC:TC=00", "BC:TC=02"}) {
        EXPECT_THAT(model.handleHostLine(line), ElementsAre("OK")) << line;
    }
}

TEST(EmulatorModelTest, TakesAKeyOfOneToSixteenBytesAndNeverDescribesIt) {
    DongleModel model;
    EXPECT_THAT(model.handleHostLine("BC:BE=k"), ElementsAre("OK"));
    // Exactly 16 bytes, the longest key accepted. It replaces the one-byte key set just before.
    std::string longest = "Secret-key-16byt";
    EXPECT_THAT(model.handleHostLine("BC:BE=" + longest), ElementsAre("OK"));
    EXPECT_EQ(model.broadcastKey(), longest);
    EXPECT_TRUE(model.settings().broadcastKeySet);
    // The settings tell that a key is set, but its text must not appear in any described line.
    for (const std::string& line : model.describe()) {
        EXPECT_THAT(line, Not(HasSubstr(longest)));
    }
}

TEST(EmulatorModelTest, ShowsTheLinkOfAptxAdaptiveCodecsOnlyWithASignal) {
    struct Case {
        int codec, rssi, rate;
        std::string report;
    };
    // The signal and rate follow the codec for 06 and 0A when rssi is not zero, as two and four
    // hex digits: rate 0x0258 becomes 0258. With rssi 0 the line stops after the codec, and codec
    // 03 omits them even with a signal.
    for (const Case& c :
         {Case{0x06, 0xC4, 0x0258, "AC=06,C4,0258"}, Case{0x0A, 0x01, 0xFFFF, "AC=0A,01,FFFF"},
          Case{0x06, 0x00, 0x0258, "AC=06"}, Case{0x03, 0xC4, 0x0258, "AC=03"},
          Case{0x0B, 0x00, 0x0000, "AC=0B"}}) {
        DongleModel model;
        model.settings().codec = c.codec;
        model.settings().rssi = c.rssi;
        model.settings().rate = c.rate;
        EXPECT_THAT(model.handleHostLine("BC:AC"), ElementsAre(c.report));
    }
}

TEST(EmulatorModelTest, WritesSourceStateInHexAndTheOthersInDecimal) {
    DongleModel model;
    model.settings().sourceState = 0x0A;
    model.settings().leAudioState = 6;
    // Decimal 14 must come out as 14. Written in hex like the source state it would be 0E.
    model.settings().features = 14;
    EXPECT_EQ(model.report("ST"), "ST=0A");
    EXPECT_EQ(model.report("LA"), "LA=06");
    EXPECT_EQ(model.report("FT"), "FT=14");
    // CP is a command without a report, which is told by an empty optional and not by an empty
    // string.
    EXPECT_EQ(model.report("CP"), std::nullopt);
}

// Byte offsets of an FN device line: index 3-4, address 6-17, name from 19.
struct DeviceLine {
    std::string index, address, name;
};

// "FN=", two index digits, a comma and 12 address digits make 18 bytes. A line of that length is a
// device without a name, and a longer one needs a comma at offset 18. The checks are EXPECT
// because ASSERT can't be used in a function that returns a value.
DeviceLine splitDeviceLine(const std::string& line) {
    EXPECT_GE(line.size(), 18u) << line;
    EXPECT_EQ(line.substr(0, 3), "FN=");
    EXPECT_EQ(line[5], ',');
    if (line.size() > 18) {
        EXPECT_EQ(line[18], ',');
    }
    return {line.substr(3, 2), line.substr(6, 12), line.size() > 19 ? line.substr(19) : ""};
}

std::vector<std::string> deviceNames(const Lines& report) {
    std::vector<std::string> names;
    // Leaves out the last line, which is the count and not a device. Writing i + 1 < size avoids
    // the wrap-around that size - 1 would have on an empty report.
    for (std::size_t i = 0; i + 1 < report.size(); ++i) {
        names.push_back(splitDeviceLine(report[i]).name);
    }
    return names;
}

TEST(EmulatorModelDeviceTest, ListsEachDeviceAtFixedOffsetsThenTheCount) {
    DongleModel model;
    Lines report = model.handleHostLine("BC:FN");
    // Three default devices and the line with the count.
    ASSERT_EQ(report.size(), 4u);
    std::set<std::string> addresses;
    for (std::size_t i = 0; i < 3; ++i) {
        DeviceLine device = splitDeviceLine(report[i]);
        // A single changing digit is enough for the indexes 00 to 02.
        const char expectedIndex[] = {'0', static_cast<char>('0' + i), '\0'};
        EXPECT_EQ(device.index, expectedIndex);
        EXPECT_EQ(device.address.find_first_not_of("0123456789ABCDEF"), std::string::npos);
        EXPECT_FALSE(device.name.empty());
        addresses.insert(device.address);
    }
    // The set drops duplicates, so a size of 3 means that the addresses all differ.
    EXPECT_EQ(addresses.size(), 3u);
    EXPECT_EQ(report.back(), "FN=03");
}

// Commands take the index in hex, while the report writes index and count in decimal.
TEST(EmulatorModelDeviceTest, DeletesByHexIndexAndRenumbers) {
    DongleModel model("1.4.2b", 16);
    std::vector<std::string> names = deviceNames(model.deviceListReport());
    ASSERT_EQ(names.size(), 16u);

    EXPECT_THAT(model.handleHostLine("BC:CP=0A"), ElementsAre("OK"));

    Lines report = model.deviceListReport();
    EXPECT_EQ(report.back(), "FN=15");
    DeviceLine tenth = splitDeviceLine(report[10]);
    EXPECT_EQ(tenth.index, "10");
    EXPECT_EQ(tenth.name, names[11]);
    // Fifteen devices are left, with 14 as the last index, so 0F, which is 15, no longer exists.
    EXPECT_THAT(model.handleHostLine("BC:TC=0F"), ElementsAre("ER=02"));
}

TEST(EmulatorModelDeviceTest, ClearsTheWholeList) {
    DongleModel model;
    // Without an index CP empties the list. The report then consists of the count alone, and index
    // 00 is no longer valid.
    EXPECT_THAT(model.handleHostLine("BC:CP"), ElementsAre("OK"));
    EXPECT_THAT(model.handleHostLine("BC:FN"), ElementsAre("FN=00"));
    EXPECT_THAT(model.handleHostLine("BC:TC=00"), ElementsAre("ER=02"));
}

TEST(EmulatorModelDeviceTest, DefaultListsHaveDistinctNamesAndOneNonAsciiName) {
    // A count of 99 is cut down to MAX_DEVICES, which leaves no room for addDevice below. A count
    // of -1 gives an empty list.
    DongleModel model("1.4.2b", 99);
    std::vector<std::string> names = deviceNames(model.deviceListReport());
    ASSERT_EQ(names.size(), DongleModel::MAX_DEVICES);
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
    // C3 is the first byte of the ü in "Jürgen's Phone", so the default list exercises names that
    // aren't plain ASCII.
    EXPECT_THAT(deviceNames(DongleModel().deviceListReport()),
                ::testing::Contains(HasSubstr("\xC3")));
    EXPECT_FALSE(model.addDevice("One Too Many"));
    EXPECT_THAT(DongleModel("1.4.2b", -1).deviceListReport(), ElementsAre("FN=00"));
}

TEST(EmulatorModelDeviceTest, AddedDevicesGetFreshAddressesAndMayHaveNoName) {
    DongleModel model("1.4.2b", 1);
    std::string firstAddress = splitDeviceLine(model.deviceListReport()[0]).address;
    // The list is empty after this, yet the next device must not get the removed one's address
    // again.
    ASSERT_TRUE(model.removeDevice(0));
    ASSERT_TRUE(model.addDevice(""));
    ASSERT_TRUE(model.addDevice("Porch Speaker"));

    Lines report = model.deviceListReport();
    ASSERT_EQ(report.size(), 3u);
    EXPECT_EQ(report[0].size(), 18u);  // no separator and no name
    EXPECT_NE(splitDeviceLine(report[0]).address, firstAddress);
    EXPECT_EQ(splitDeviceLine(report[1]).name, "Porch Speaker");
}

// The sink flag puts AS in front unless the base already has it. A variant replaces the letter at
// the end or is appended if there is none: 1.4.2b and 1.4.2 both become 1.4.2c with 'c'. Without a
// variant the base keeps its own letter.
TEST(EmulatorModelTest, ComposesTheFirmwareVersion) {
    struct Case {
        std::string base;
        bool sink;
        std::optional<char> variant;
        std::string version;
    };
    for (const Case& c :
         {Case{"1.4.2b", false, std::nullopt, "1.4.2b"},
          Case{"1.4.2b", true, std::nullopt, "AS1.4.2b"}, Case{"1.4.2b", false, 'c', "1.4.2c"},
          Case{"1.4.2", false, 'c', "1.4.2c"}, Case{"AS1.4.2b", true, 'd', "AS1.4.2d"}}) {
        EXPECT_EQ(composeFirmwareVersion(c.base, c.sink, c.variant), c.version) << c.base;
    }
}

}  // namespace

}  // namespace lumvara
