// The calls the command line makes to a running window: each change is a
// method of the window's interface, with the arguments it takes.

#include "cli/CliBus.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include <gio/gio.h>

#include "desktop/BusInterface.hpp"

namespace lumvara {

namespace {

struct Change {
    std::vector<std::string_view> arguments;
    const char* method;
    const char* parameters;  // as GVariant prints them, "()" for none
};

void PrintTo(const Change& change, std::ostream* out) {
    for (std::string_view word : change.arguments)
        *out << word << ' ';
}

class WindowCalls : public testing::TestWithParam<Change> {};

TEST_P(WindowCalls, AreMethodsOfTheInterfaceWithTheirArguments) {
    ParsedArguments parsed = parseArguments(GetParam().arguments);
    ASSERT_EQ(parsed.usageError, "");
    // As read from standard input.
    if (parsed.command.action == CliCommand::Action::SetBroadcastKey) parsed.command.text = "k3y";

    const WindowCall call = windowCallFor(parsed.command);
    g_autoptr(GVariant) parameters =
        g_variant_ref_sink(call.parameters ? call.parameters : g_variant_new_tuple(nullptr, 0));
    g_autofree gchar* printed = g_variant_print(parameters, TRUE);
    EXPECT_STREQ(call.method, GetParam().method);
    EXPECT_STREQ(printed, GetParam().parameters);

    const BusMethod* method = findBusMethod(call.method);
    ASSERT_TRUE(method);
    EXPECT_STREQ(g_variant_get_type_string(parameters), method->in);
}

// The window counts the recent devices from 0; the user from 1.
INSTANTIATE_TEST_SUITE_P(
    Table, WindowCalls,
    testing::Values(
        Change{{"mode", "gaming"}, "SetAudioMode", "(byte 0x01,)"},
        Change{{"broadcast", "name", "Cast"}, "SetBroadcastName", "('Cast',)"},
        Change{{"broadcast", "key"}, "SetBroadcastKey", "('k3y',)"},
        Change{{"switch", "hq-music", "on"}, "SetSwitch", "('BroadcastHighQuality', true)"},
        Change{{"device", "connect", "2"}, "ToggleConnection", "(uint32 1,)"},
        Change{{"device", "delete", "3"}, "DeleteDevice", "(uint32 2,)"},
        Change{{"devices", "clear"}, "ClearDevices", "()"}));

}  // namespace

}  // namespace lumvara
