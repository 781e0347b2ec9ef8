/*
 * Checks how the words of a command line become a command or a usage error. Tables of rows drive
 * the parameterised tests: one compares the fields of accepted commands, another only asks that a
 * bad line gives some error text. Two more tests follow values on towards the window: a switch
 * word into a name listed by DongleControl, and a device number into an index. The last table
 * checks when a recent device counts as in use.
 */
#include "cli/CliCommand.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "status/DongleControl.hpp"

namespace lumvara {

namespace {

using Action = CliCommand::Action;
using Words = std::vector<std::string_view>;

// Members with defaults, so that each row names only what it needs.
struct Accepted {
    // Rows fill these by position, so the order of the fields is part of the table: {"device",
    // "connect", "1"} has to spell out false, 0 and "" to reach deviceNumber.
    Words words{};
    Action action = Action::Help;
    bool json = false;
    int audioMode = 0;
    std::string text{};
    unsigned deviceNumber = 0;
    bool verbose = false;
};

// GoogleTest finds this by the argument's type, so it has to stay in the namespace of Accepted;
// without it a failing row is printed as raw bytes.
void PrintTo(const Accepted& row, std::ostream* out) {
    *out << testing::PrintToString(row.words);
}

class AcceptedArguments : public testing::TestWithParam<Accepted> {};

// Comparing the fields a row leaves out matters too: a status row names no mode and still expects
// 0, the same value that hq gives.
TEST_P(AcceptedArguments, MakeTheirCommand) {
    const Accepted& expected = GetParam();
    const ParsedArguments parsed = parseArguments(expected.words);
    ASSERT_EQ(parsed.usageError, "");
    EXPECT_EQ(parsed.command.action, expected.action);
    EXPECT_EQ(parsed.command.json, expected.json);
    EXPECT_EQ(parsed.command.audioMode, expected.audioMode);
    EXPECT_EQ(parsed.command.text, expected.text);
    EXPECT_EQ(parsed.command.deviceNumber, expected.deviceNumber);
    EXPECT_EQ(parsed.command.verbose, expected.verbose);
}

// The place of a word decides its meaning: --verbose in front is an option, after "broadcast name"
// it is the name. An empty name is accepted as empty text. Leading zeros do not make a number
// octal or invalid, so 007 gives 7.
INSTANTIATE_TEST_SUITE_P(
    Table, AcceptedArguments,
    testing::Values(
        Accepted{{}, Action::Window}, Accepted{{"--help"}, Action::Help},
        Accepted{{"-h"}, Action::Help}, Accepted{{"status", "--help"}, Action::Help},
        Accepted{{"--version"}, Action::Version}, Accepted{{"status"}, Action::Status},
        Accepted{{"status", "--json"}, Action::Status, true},
        Accepted{{"mode", "hq"}, Action::SetAudioMode, false, 0},
        Accepted{{"mode", "gaming"}, Action::SetAudioMode, false, 1},
        Accepted{{"mode", "broadcast"}, Action::SetAudioMode, false, 2},
        Accepted{
            {"broadcast", "name", "Night Cast"}, Action::SetBroadcastName, false, 0, "Night Cast"},
        // A name is taken as it stands, even when it looks like an option.
        Accepted{{"broadcast", "name", "--json"}, Action::SetBroadcastName, false, 0, "--json"},
        Accepted{{"broadcast", "name", ""}, Action::SetBroadcastName},
        Accepted{{"broadcast", "key"}, Action::SetBroadcastKey},
        Accepted{{"devices"}, Action::ListDevices},
        Accepted{{"devices", "--json"}, Action::ListDevices, true},
        Accepted{{"devices", "clear"}, Action::ClearDevices},
        Accepted{{"device", "connect", "1"}, Action::ConnectDevice, false, 0, "", 1},
        Accepted{{"device", "delete", "12"}, Action::DeleteDevice, false, 0, "", 12},
        Accepted{{"device", "delete", "007"}, Action::DeleteDevice, false, 0, "", 7},
        Accepted{{"--verbose"}, Action::Window, false, 0, "", 0, true},
        Accepted{{"--verbose", "status", "--json"}, Action::Status, true, 0, "", 0, true},
        Accepted{
            {"broadcast", "name", "--verbose"}, Action::SetBroadcastName, false, 0, "--verbose"}));

class RejectedArguments : public testing::TestWithParam<Words> {};

TEST_P(RejectedArguments, AreBadUsage) {
    EXPECT_NE(parseArguments(GetParam()).usageError, "");
}

// Many rows are near misses of accepted ones. --verbose is refused after the command, a mode is
// given by word and not by number, and switch words are case-sensitive. Device numbers are plain
// digits from 1; 9999999 is refused although it fits a 32-bit unsigned, so the limit is not one of
// overflow.
INSTANTIATE_TEST_SUITE_P(
    Table, RejectedArguments,
    testing::Values(Words{"frobnicate"}, Words{"--json"}, Words{"status", "--jsn"},
                    Words{"status", "extra"}, Words{"mode"}, Words{"mode", "loud"},
                    Words{"mode", "hq", "gaming"}, Words{"mode", "0"}, Words{"broadcast"},
                    Words{"broadcast", "name"}, Words{"broadcast", "name", "a", "b"},
                    // The key never comes from the command line.
                    Words{"broadcast", "key", "secret"}, Words{"switch"}, Words{"switch", "led"},
                    Words{"switch", "fan", "on"}, Words{"switch", "led", "yes"},
                    Words{"switch", "Led", "on"}, Words{"devices", "clear", "now"},
                    Words{"devices", "remove"}, Words{"device"}, Words{"device", "connect"},
                    Words{"device", "remove", "1"}, Words{"device", "connect", "0"},
                    Words{"device", "connect", "-1"}, Words{"device", "connect", "1x"},
                    Words{"device", "connect", ""}, Words{"device", "connect", "+1"},
                    Words{"device", "connect", "9999999"}, Words{"device", "delete", "1", "2"},
                    Words{"--verbose", "frobnicate"}, Words{"status", "--verbose"}));

TEST(SwitchArguments, NameTheBusSwitchesOneToOne) {
    const std::vector<std::pair<std::string_view, std::string_view>> table{
        {"led", "Led"},
        {"lossless", "AptxLossless"},
        {"gatt", "GattClient"},
        {"public", "PublicBroadcast"},
        {"hq-music", "BroadcastHighQuality"},
        {"encrypt", "BroadcastEncrypt"},
        {"prefer-le", "PreferLeAudio"}};
    for (const auto& [word, busName] : table) {
        for (std::string_view state : {"on", "off"}) {
            // Names the word and the state in a failure, since fourteen combinations share these
            // lines.
            SCOPED_TRACE(std::string(word) + " " + std::string(state));
            const ParsedArguments parsed = parseArguments({"switch", word, state});
            ASSERT_EQ(parsed.usageError, "");
            EXPECT_EQ(parsed.command.action, Action::SetSwitch);
            EXPECT_EQ(parsed.command.switchName, busName);
            EXPECT_EQ(parsed.command.on, state == "on");
        }
        // Each is a switch the window's control knows.
        EXPECT_NE(std::find(std::begin(DongleControl::SWITCH_NAMES),
                            std::end(DongleControl::SWITCH_NAMES), busName),
                  std::end(DongleControl::SWITCH_NAMES));
    }
}

// The 3 typed by the user becomes index 2. The message keeps the user's count: with 3 devices the
// numbers run from 1 to 3, so 4 is the first without a device.
TEST(DeviceNumbers, CountFromOneWhereTheDongleCountsFromZero) {
    const ParsedArguments parsed = parseArguments({"device", "connect", "3"});
    EXPECT_EQ(parsed.command.deviceIndex(), 2u);
    EXPECT_EQ(noSuchDeviceMessage(4, 3), "There is no recent device 4; the list has 3.");
}

struct InUse {
    std::uint8_t sourceState;
    unsigned index;
    std::size_t devices;
    bool inUse;
};

// Without the cast a std::uint8_t would be streamed as a character.
void PrintTo(const InUse& row, std::ostream* out) {
    *out << "state " << int(row.sourceState) << ", row " << row.index << " of " << row.devices;
}

class DeviceInUse : public testing::TestWithParam<InUse> {};

// The list entries carry the same name, so the answer has to come from the state, the index and
// the length of the list.
TEST_P(DeviceInUse, FollowsTheWindowsDeviceMenu) {
    DongleStatus status;
    status.connected = true;
    status.sourceState = GetParam().sourceState;
    status.recentDevices.assign(GetParam().devices, "Buds");
    EXPECT_EQ(isDeviceInUse(status, GetParam().index), GetParam().inUse);
}

// Row 0 is in use in states 4 and 6, but not in 3 or UNKNOWN. State 4 is not enough by itself: row
// 1 of 2 is not in use, nor is row 0 of an empty list, where the index lies past the end.
INSTANTIATE_TEST_SUITE_P(Table, DeviceInUse,
                         testing::Values(InUse{4, 0, 2, true}, InUse{6, 0, 1, true},
                                         InUse{3, 0, 2, false}, InUse{4, 1, 2, false},
                                         InUse{DongleStatus::UNKNOWN, 0, 2, false},
                                         InUse{4, 0, 0, false}));

}  // namespace

}  // namespace lumvara
