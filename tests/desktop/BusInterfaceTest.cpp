// The window's bus interface as its tables give it: the installed
// description says the same, every field of the status goes out and comes
// back, and each method reaches the dongle's command it names.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gio/gio.h>

#include "desktop/BusInterface.hpp"
#include "tests/support/RecordingCommands.hpp"

namespace lumvara {

// Declared outside the unnamed namespace, since inside it the name would mean another object with
// internal linkage. The extern matters too, because a const pointer at namespace scope is
// otherwise local to its file.
extern const char* const LUMVARA_BUS_INTERFACE_XML;

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Joins the types of a null-terminated argument list: an s and a b give "sb". A null list gives an
// empty string, as does one without arguments.
std::string signature(GDBusArgInfo** args) {
    std::string joined;
    for (GDBusArgInfo** arg = args; arg && *arg; ++arg)
        joined += (*arg)->signature;
    return joined;
}

TEST(InstalledDescription, OffersThePropertiesAndMethodsOfTheTables) {
    g_autoptr(GError) error = nullptr;
    g_autoptr(GDBusNodeInfo) node = g_dbus_node_info_new_for_xml(LUMVARA_BUS_INTERFACE_XML, &error);
    ASSERT_TRUE(node) << error->message;
    // The interface is borrowed from the node, so it is not released here and must not be used
    // once the node is gone.
    GDBusInterfaceInfo* interface =
        g_dbus_node_info_lookup_interface(node, lumvara_desktop::INTERFACE);
    ASSERT_TRUE(interface);

    std::vector<std::string> described;
    for (GDBusPropertyInfo** property = interface->properties; property && *property; ++property) {
        const GDBusPropertyInfo& info = **property;
        described.push_back(info.name);
        // This lookup goes from the description to the table. The comparison of the two name lists
        // after the loop catches the other direction, a property in the table that the description
        // lacks.
        const BusProperty* table = findBusProperty(info.name);
        ASSERT_TRUE(table) << info.name;
        EXPECT_STREQ(info.signature, table->type) << info.name;
        EXPECT_EQ(info.flags, table->writable() ? G_DBUS_PROPERTY_INFO_FLAGS_READABLE |
                                                      G_DBUS_PROPERTY_INFO_FLAGS_WRITABLE
                                                : G_DBUS_PROPERTY_INFO_FLAGS_READABLE)
            << info.name;
    }
    std::vector<std::string> tabled;
    for (const BusProperty& property : BUS_PROPERTIES)
        tabled.push_back(property.name);
    // In the same order: the command line's JSON keeps the table's.
    EXPECT_EQ(described, tabled);

    // Sets, because the order of the methods does not count, unlike that of the properties.
    std::set<std::string> methods;
    for (GDBusMethodInfo** method = interface->methods; method && *method; ++method) {
        const GDBusMethodInfo& info = **method;
        methods.insert(info.name);
        const BusMethod* table = findBusMethod(info.name);
        ASSERT_TRUE(table) << info.name;
        // The table gives the type of the whole parameter tuple, so the joined types are put in
        // parentheses first: "sb" is compared as "(sb)".
        EXPECT_EQ("(" + signature(info.in_args) + ")", table->in) << info.name;
        // The methods return no values; a caller learns of a failure through a D-Bus error.
        EXPECT_EQ(signature(info.out_args), "") << info.name;
    }
    std::set<std::string> handled;
    for (const BusMethod& method : busMethods())
        handled.insert(method.name);
    EXPECT_EQ(methods, handled);
}

TEST(InstalledDescription, ListsEveryErrorTheServiceGives) {
    using Kind = Refusal::Kind;
    const std::string description = LUMVARA_BUS_INTERFACE_XML;
    // The first element spells out std::pair so that the list's type can be deduced; the others
    // then convert to it.
    for (const auto& [kind, name] : {std::pair{Kind::NotConnected, "NotConnected"},
                                     {Kind::InvalidArgument, "InvalidArgument"},
                                     {Kind::NotAvailable, "NotAvailable"},
                                     {Kind::RefusedByDongle, "Refused"},
                                     {Kind::NoAnswer, "NoAnswer"}}) {
        EXPECT_EQ(errorName(kind), std::string("com.tarnwick.Lumvara1.Error.") + name);
        // The space after the name keeps a longer error name with the same beginning from passing
        // for this one.
        EXPECT_NE(description.find(errorName(kind) + " "), std::string::npos) << name;
    }
}

TEST(BusProperties, NameHowEachIsChanged) {
    std::set<std::string_view> switches;
    for (const BusProperty& property : BUS_PROPERTIES) {
        SCOPED_TRACE(property.name);
        // A property without setBy is either writable itself or read-only. One that names a method
        // must name one that exists, or callers would be sent to a call the service does not know.
        if (property.setBy) {
            EXPECT_TRUE(findBusMethod(property.setBy));
            if (std::string_view(property.setBy) == "SetSwitch") switches.insert(property.name);
        }
        // What the status does not keep is read from the system.
        EXPECT_EQ(property.fromStatus(), property.readSystem == nullptr);
        // Set one way only.
        EXPECT_FALSE(property.writable() && property.setBy);
    }
    // The two sets must be equal, so a new switch has to be entered both in the property table and
    // in SWITCH_NAMES.
    EXPECT_EQ(switches, std::set<std::string_view>(std::begin(DongleControl::SWITCH_NAMES),
                                                   std::end(DongleControl::SWITCH_NAMES)));
}

// Every field differs from its default, so that one left out shows.
DongleStatus everyFieldSet() {
    DongleStatus status;
    status.connected = true;
    status.port = "/dev/ttyACM3";
    status.firmwareVersion = "1.4.2";
    // sinkFirmware stays the window's: the bus offers the audio mode's
    // refusal instead.
    status.audioMode = 2;
    status.sourceState = 6;
    status.leAudioState = 5;
    status.codec = "LC3";
    status.rssi = -61;
    status.broadcastName = "Night Cast";
    status.publicBroadcast = true;
    status.broadcastHighQuality = true;
    status.broadcastEncrypt = true;
    status.led = true;
    status.aptxLossless = true;
    status.gattClient = true;
    status.preferLeAudio = true;
    status.recentDevices = {"Aurel Buds", "J\xc3\xbcrgen's Phone"};
    status.problem = "Lumvara may not open your Tarnwick dongle";
    return status;
}

// Sends each property through its GVariant form into a status that starts from the defaults, then
// compares the whole structs. A field that no property carries, or that is stored in the wrong
// place, leaves the two different.
TEST(BusProperties, CarryEveryFieldOfTheStatusThereAndBack) {
    const DongleStatus sent = everyFieldSet();
    DongleStatus received;
    for (const BusProperty& property : BUS_PROPERTIES) {
        if (!property.fromStatus()) {
            // A property read from the system has no value in the status, so there is nothing to
            // store for it.
            EXPECT_EQ(statusValue(property, sent), nullptr) << property.name;
            continue;
        }
        // A new GVariant may have a floating reference; sinking it gives this scope a reference of
        // its own, which g_autoptr then releases.
        g_autoptr(GVariant) value = g_variant_ref_sink(statusValue(property, sent));
        EXPECT_STREQ(g_variant_get_type_string(value), property.type) << property.name;
        storeStatusValue(property, value, received);
    }
    EXPECT_EQ(received, sent);
}

// One bus call and its expected effect: the commands that reach the dongle, as RecordingCommands
// notes them, and the tokens handed to the activation callback.
struct Call {
    const char* method;
    const char* parameters;  // in GVariant's text format, "()" for none
    std::vector<std::string> sent;
    std::vector<std::string> activations;
};

// Shows a failing row as the call itself, for example SetSwitch('Led', true).
void PrintTo(const Call& call, std::ostream* out) {
    *out << call.method << call.parameters;
}

class BusMethods : public testing::TestWithParam<Call> {};

TEST_P(BusMethods, ReachTheCommandTheyName) {
    // The calls need a connected dongle. Two paired devices give number 1 something to name in the
    // ToggleConnection and DeleteDevice rows.
    DongleStatusTracker tracker;
    tracker.dongleFound("/dev/ttyACM0", "1.4.2", 1);
    tracker.audioModeInd(0);
    tracker.pairedDevicesUpdateInd({"Buds", "Phone"});
    RecordingCommands commands;
    DongleControl control{commands, tracker};
    std::vector<std::string> activations;
    const std::function<void(const std::string&)> activate = [&](const std::string& token) {
        activations.push_back(token);
    };

    const BusMethod* method = findBusMethod(GetParam().method);
    ASSERT_TRUE(method);
    // The text is parsed as a format string, so a row must not contain a percent sign, which would
    // ask for an argument that is not passed. A tuple of one element needs its trailing comma, as
    // in "(byte 1,)".
    g_autoptr(GVariant) parameters =
        g_variant_ref_sink(g_variant_new_parsed(GetParam().parameters));
    // Stops a row whose parameters have the wrong type before the handler unpacks them.
    ASSERT_STREQ(g_variant_get_type_string(parameters), method->in);
    std::vector<CommandAnswer::Kind> answers;
    const MethodRefusal refused =
        method->handle({control, activate}, parameters,
                       [&](const CommandAnswer& answer) { answers.push_back(answer.kind); });
    EXPECT_FALSE(refused.refusal);
    EXPECT_EQ(commands.sent, GetParam().sent);
    EXPECT_EQ(activations, GetParam().activations);
    // Exactly one answer, and it has arrived by the time the handler returns. This holds for the
    // two activation calls too, although they send the dongle nothing.
    EXPECT_THAT(answers, ElementsAre(CommandAnswer::Kind::Accepted));
}

// The key's row expects only the word "key" in the record, without the secret itself. Activate
// passes on an empty token, so the callback runs in both activation rows.
INSTANTIATE_TEST_SUITE_P(
    Table, BusMethods,
    testing::Values(Call{"SetAudioMode", "(byte 1,)", {"mode 1"}, {}},
                    Call{"SetBroadcastName", "('Night',)", {"name Night"}, {}},
                    Call{"SetBroadcastKey", "('secret',)", {"key"}, {}},
                    Call{"SetSwitch", "('Led', true)", {"led 1"}, {}},
                    Call{"SetSwitch", "('PreferLeAudio', false)", {"preferLea 0"}, {}},
                    Call{"AddDevice", "()", {"pair"}, {}},
                    Call{"ToggleConnection", "(uint32 1,)", {"toggle 1"}, {}},
                    Call{"DeleteDevice", "(uint32 1,)", {"delete 1"}, {}},
                    Call{"ClearDevices", "()", {"clear"}, {}}, Call{"Activate", "()", {}, {""}},
                    Call{"ActivateWithToken", "('token-7',)", {}, {"token-7"}}));

// A refusal names what the caller sent for the log, except the key.
TEST(BusMethodRefusals, HandOnTheRefusedTextButNeverTheKey) {
    DongleStatusTracker tracker;
    tracker.dongleFound("/dev/ttyACM0", "1.4.2", 1);
    RecordingCommands commands;
    DongleControl control{commands, tracker};
    const std::function<void(const std::string&)> activate = [](const std::string&) {};
    // The refusal's kind and the text handed on, copied while the call's
    // parameters live.
    const auto refuse = [&](const char* name, const std::string& text) {
        // These parameters are released when the lambda returns, so the argument, which may point
        // into them, has to be copied into a string first.
        g_autoptr(GVariant) parameters = g_variant_ref_sink(g_variant_new("(s)", text.c_str()));
        const MethodRefusal refused =
            findBusMethod(name)->handle({control, activate}, parameters, {});
        // The kind is empty when the call was not refused, so a call that wrongly succeeds fails
        // the comparison instead of reading a missing refusal.
        return std::pair{refused.refusal ? std::optional(refused.refusal->kind) : std::nullopt,
                         std::string(refused.argument)};
    };

    // A name of 31 bytes is too long and comes back whole. The key of 17 below is refused with the
    // same kind, but its argument must be empty so that the secret cannot reach the log.
    const std::string longName(31, 'n');
    EXPECT_EQ(refuse("SetBroadcastName", longName),
              std::pair(std::optional(Refusal::Kind::InvalidArgument), longName));
    EXPECT_EQ(refuse("SetBroadcastKey", std::string(17, 'k')),
              std::pair(std::optional(Refusal::Kind::InvalidArgument), std::string()));
    // Neither refused text may have reached the dongle.
    EXPECT_THAT(commands.sent, IsEmpty());
}

}  // namespace

}  // namespace lumvara
