// The dongle's state as the window shows it, without the window: the
// tracker's view of the indications, the refusals of changes made from
// outside the window, and the echo that keeps every view in step.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "status/CodecText.hpp"
#include "status/CommandEcho.hpp"
#include "status/DongleControl.hpp"
#include "status/DongleStatus.hpp"
#include "tests/support/RecordingCommands.hpp"

namespace lumvara {

namespace {

using ::testing::ElementsAre;

// Feeds indications to the status tracker and checks the status it holds, then sends changes
// through the control or the echo and compares what reaches a list of recorded commands. The
// fixture starts a test from a detected dongle with two paired devices and the broadcast name
// Cast. The recorder feeds nothing back, so the tracker keeps what the last indication left unless
// an echo sits in between. A filled ControlResult is a refusal and an empty one is none, so
// success is checked with EXPECT_FALSE.
struct Connected {
    DongleStatusTracker tracker;
    RecordingCommands commands;
    DongleControl control{commands, tracker};

    // Two paired devices make indices 0 and 1 valid and 2 the first invalid one, which the device
    // tests below rely on.
    explicit Connected(const std::string& version = "1.4.2", int mode = 0) {
        tracker.dongleFound("/dev/ttyACM0", version, 1);
        tracker.audioModeInd(mode);
        tracker.pairedDevicesUpdateInd({"Buds", "Phone"});
        tracker.broadcastNameInd("Cast");
    }
};

TEST(DongleStatusTracker, FollowsTheIndicationsAndForgetsTheDongleWhenItGoes) {
    DongleStatusTracker tracker;
    std::vector<std::pair<bool, bool>> connectedChanges;
    tracker.addListener([&](const DongleStatus& before, const DongleStatus& now) {
        connectedChanges.emplace_back(before.connected, now.connected);
    });

    tracker.dongleFound("/dev/ttyACM0", "1.4.2", 1);
    tracker.audioModeInd(2);
    tracker.sourceStateInd(4);
    tracker.leAudioStateInd(5);
    // The argument is a set of bits: 1 encrypts, 2 makes the broadcast public, 4 is high quality.
    // 1 | 4 leaves bit 2 clear, so publicBroadcast stays false.
    tracker.broadcastModeInd(1 | 4);
    tracker.preferLeaInd(1);
    tracker.ledEnabledInd(1);
    tracker.gattClientEnabledInd(1);
    // The signal strength comes as an unsigned byte, 196 - 256 = -60 dBm, followed by the bit rate
    // in Kbps.
    tracker.audioCodecInUseInd(6, 196, 600);
    const DongleStatus& shown = tracker.status();
    EXPECT_TRUE(shown.connected);
    EXPECT_EQ(shown.port, "/dev/ttyACM0");
    EXPECT_EQ(shown.firmwareVersion, "1.4.2");
    EXPECT_EQ(shown.audioMode, 2);
    EXPECT_EQ(shown.sourceState, 4);
    EXPECT_EQ(shown.leAudioState, 5);
    EXPECT_TRUE(shown.broadcastEncrypt);
    EXPECT_FALSE(shown.publicBroadcast);
    EXPECT_TRUE(shown.broadcastHighQuality);
    EXPECT_TRUE(shown.preferLeAudio);
    EXPECT_TRUE(shown.led);
    EXPECT_FALSE(shown.aptxLossless);
    EXPECT_TRUE(shown.gattClient);
    EXPECT_EQ(shown.codec, "aptX\u2122 Adaptive @ 600Kbps RSSI -60dBm");
    EXPECT_EQ(shown.rssi, -60);

    // An unknown state keeps what was shown, as the window does.
    tracker.sourceStateInd(40);
    EXPECT_EQ(tracker.status().sourceState, 4);

    // Reported once a second while no dongle is there: told once.
    tracker.dongleMissing();
    tracker.dongleMissing();
    EXPECT_EQ(tracker.status(), DongleStatus{});
    // The first change is the detection, the last must be the loss. Had the second dongleMissing
    // told the listener, the list would end in (false, false), which the count below alone would
    // not notice.
    EXPECT_THAT(connectedChanges.front(), ::testing::Pair(false, true));
    EXPECT_THAT(connectedChanges.back(), ::testing::Pair(true, false));
    EXPECT_EQ(std::count(connectedChanges.begin(), connectedChanges.end(), std::pair(true, false)),
              1);
}

// A dongle this user may not open is no dongle with a problem, told once
// however often the link reports it, and gone with the next detection.
TEST(DongleStatusTracker, AForbiddenDongleIsAProblemUntilTheNextDetection) {
    Connected connected;
    DongleStatusTracker& tracker = connected.tracker;
    int changes = 0;
    tracker.addListener([&](const DongleStatus&, const DongleStatus&) { ++changes; });

    tracker.dongleForbidden("/dev/ttyACM0");
    tracker.dongleForbidden("/dev/ttyACM0");
    // Only the problem may differ from a default status: what the fixture reported about the
    // dongle must be gone.
    DongleStatus expected;
    expected.problem =
        "Lumvara may not open your Tarnwick dongle (/dev/ttyACM0): see Permissions in the README";
    EXPECT_EQ(tracker.status(), expected);
    EXPECT_EQ(changes, 1);

    tracker.dongleFound("/dev/ttyACM0", "1.4.2", 2);
    EXPECT_EQ(tracker.status().problem, "");
    // Puts the problem back so that dongleMissing has one to clear, since a new detection is not
    // the only way out of it.
    tracker.dongleForbidden("/dev/ttyACM0");
    tracker.dongleMissing();
    EXPECT_EQ(tracker.status(), DongleStatus{});
}

// Version AS1.0 is taken as sink firmware, so the mode indication after the detection is dropped
// and the mode stays UNKNOWN instead of 1.
TEST(DongleStatusTracker, SinkFirmwareHasNoAudioMode) {
    DongleStatusTracker tracker;
    tracker.dongleFound("/dev/ttyACM0", "AS1.0", 1);
    tracker.audioModeInd(1);
    EXPECT_TRUE(tracker.status().sinkFirmware);
    EXPECT_EQ(tracker.status().audioMode, DongleStatus::UNKNOWN);
}

// The last argument of dongleFound numbers the detection, and a version answer carries the number
// it belongs to. Once detection 2 is connected an answer for 1 is ignored, so 1.5.0 is told once
// although it arrives twice.
TEST(DongleStatusTracker, TellsANewerFirmwareOnlyForTheDongleConnectedNow) {
    DongleStatusTracker tracker;
    std::vector<std::string> told;
    tracker.addNewerFirmwareListener([&](const std::string& version) { told.push_back(version); });
    tracker.dongleFound("/dev/ttyACM0", "1.4.2", 1);
    tracker.latestVersionFound(1, "1.4.2");   // not newer
    tracker.latestVersionFound(1, "Unable");  // the query failed
    tracker.dongleMissing();
    tracker.dongleFound("/dev/ttyACM0", "1.4.2", 2);
    tracker.latestVersionFound(1, "1.5.0");  // late, for the dongle before
    tracker.latestVersionFound(2, "1.5.0");
    EXPECT_THAT(told, ElementsAre("1.5.0"));
}

// A signal byte of 0 hides the bit rate too: codec 10 with 0 and 900 gives the bare name, while
// 200 adds 900Kbps and 200 - 256 = -56dBm. Codec 7 shows no link values even when they are passed.
// Codes without a name, here 12 and -1, use the first of the words given by the caller.
TEST(CodecText, NamesTheCodecAndTellsTheLinkOnlyWhereTheDongleKnowsIt) {
    const CodecWords words{"Unbekannt", "RSSI"};
    EXPECT_EQ(codecText(7, 0, 0, words), "LC3");
    EXPECT_EQ(codecText(7, 200, 300, words), "LC3");
    EXPECT_EQ(codecText(10, 0, 900, words), "aptX\u2122 Lossless");
    EXPECT_EQ(codecText(10, 200, 900, words), "aptX\u2122 Lossless @ 900Kbps RSSI -56dBm");
    EXPECT_EQ(codecText(12, 0, 0, words), "Unbekannt");
    EXPECT_EQ(codecText(-1, 0, 0, words), "Unbekannt");
    EXPECT_EQ(rssiDbm(7, 200), 0);
}

// Each call is judged against the fixture's status, not against the commands sent before it:
// "Cast" still counts as unchanged after the 30-byte name went out, because no indication has
// reported that name.
TEST(DongleControl, SendsWhatTheWindowOffersNow) {
    Connected dongle;
    EXPECT_FALSE(dongle.control.setAudioMode(1));
    EXPECT_FALSE(dongle.control.setBroadcastName(std::string(30, 'n')));
    EXPECT_FALSE(dongle.control.setBroadcastName("Cast"));  // unchanged: not written again
    EXPECT_FALSE(dongle.control.setBroadcastKey("secret"));
    EXPECT_FALSE(dongle.control.setSwitch("Led", true));
    EXPECT_FALSE(dongle.control.setSwitch("AptxLossless", false));
    EXPECT_FALSE(dongle.control.setSwitch("BroadcastEncrypt", true));
    EXPECT_FALSE(dongle.control.setSwitch("PreferLeAudio", false));
    EXPECT_FALSE(dongle.control.toggleConnection(1));
    EXPECT_FALSE(dongle.control.deleteDevice(0));
    EXPECT_FALSE(dongle.control.addDevice());
    EXPECT_FALSE(dongle.control.clearDevices());
    EXPECT_THAT(dongle.commands.sent,
                ElementsAre("mode 1", "name " + std::string(30, 'n'), "key", "led 1", "lossless 0",
                            "encrypt 1", "preferLea 0", "toggle 1", "delete 0", "pair", "clear"));
}

TEST(DongleControl, RefusesWithTheReason) {
    using Kind = Refusal::Kind;
    struct Case {
        const char* what;
        std::string version;
        int mode;
        bool stateRead;
        std::function<ControlResult(DongleControl&)> call;
        Kind kind;
    };
    // Captures the text by value, because the returned call runs in the loop below, when this
    // helper's parameter is gone.
    const auto name = [](std::string text) {
        return [text](DongleControl& c) { return c.setBroadcastName(text); };
    };
    // Names are measured in bytes: 29 letters and a two-byte character are 30 characters but 31
    // bytes, one over the limit. InvalidArgument is for a value that cannot be used, such as mode
    // 3 or index 2 of two devices; NotAvailable is for a valid one that the firmware or mode rules
    // out, such as mode 0 on sink firmware.
    const Case cases[] = {
        {"state not read yet", "1.4.2", 0, false, [](DongleControl& c) { return c.addDevice(); },
         Kind::NotConnected},
        {"31-byte name", "1.4.2", 0, true, name(std::string(31, 'n')), Kind::InvalidArgument},
        {"name of 29 bytes and a 2-byte character", "1.4.2", 0, true,
         name(std::string(29, 'n') + "\u00e9"), Kind::InvalidArgument},
        {"empty name", "1.4.2", 0, true, name(""), Kind::InvalidArgument},
        {"line break in the name", "1.4.2", 0, true, name("a\r\nBC:LD=00"), Kind::InvalidArgument},
        {"broken UTF-8", "1.4.2", 0, true, name("\xc3"), Kind::InvalidArgument},
        {"17-byte key", "1.4.2", 0, true,
         [](DongleControl& c) { return c.setBroadcastKey(std::string(17, 'k')); },
         Kind::InvalidArgument},
        {"mode 3", "1.4.2", 0, true, [](DongleControl& c) { return c.setAudioMode(3); },
         Kind::InvalidArgument},
        {"mode of sink firmware", "AS1.0", 0, true,
         [](DongleControl& c) { return c.setAudioMode(0); }, Kind::NotAvailable},
        {"no such switch", "1.4.2", 0, true,
         [](DongleControl& c) { return c.setSwitch("Volume", true); }, Kind::InvalidArgument},
        {"lossless in gaming mode", "1.4.2", 1, true,
         [](DongleControl& c) { return c.setSwitch("AptxLossless", true); }, Kind::NotAvailable},
        {"GATT client outside broadcast", "1.4.2", 0, true,
         [](DongleControl& c) { return c.setSwitch("GattClient", true); }, Kind::NotAvailable},
        {"devices while broadcasting", "1.4.2", 2, true,
         [](DongleControl& c) { return c.clearDevices(); }, Kind::NotAvailable},
        {"no third device", "1.4.2", 0, true,
         [](DongleControl& c) { return c.toggleConnection(2); }, Kind::InvalidArgument},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Connected dongle(c.version, c.mode);
        // With false the tracker still shows a dongle, yet the change must be refused, so the
        // control cannot go by the tracker alone.
        dongle.commands.connected = c.stateRead;
        const ControlResult refused = c.call(dongle.control);
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->kind, c.kind);
        EXPECT_FALSE(refused->message.empty());
        EXPECT_TRUE(dongle.commands.sent.empty());
    }

    // The opposite case: the commands report connected, but the tracker has seen no detection, and
    // that is enough to refuse.
    DongleStatusTracker gone;
    RecordingCommands commands;
    DongleControl control(commands, gone);
    ASSERT_TRUE(control.setSwitch("Led", true));
    EXPECT_EQ(control.setSwitch("Led", true)->kind, Kind::NotConnected);
}

TEST(DongleControl, NeverQuotesTheKey) {
    Connected dongle;
    for (const std::string& key : {std::string(17, 'k'), std::string("ke\ny")}) {
        const ControlResult refused = dongle.control.setBroadcastKey(key);
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->message.find(key), std::string::npos);
    }
}

TEST(DongleControl, TellsEachChangeItsAnswerOnceAndARefusalNone) {
    Connected dongle;
    std::vector<CommandAnswer::Kind> answers;
    // The unchanged name sends no command but still owes its caller an answer, so two answers
    // stand against one sent line. The refusal of mode 7 comes back only as the return value.
    const CommandDone note = [&answers](const CommandAnswer& a) { answers.push_back(a.kind); };
    EXPECT_FALSE(dongle.control.setSwitch("Led", true, note));
    EXPECT_FALSE(dongle.control.setBroadcastName("Cast", note));  // the dongle has it
    EXPECT_TRUE(dongle.control.setAudioMode(7, note));
    EXPECT_THAT(answers,
                ElementsAre(CommandAnswer::Kind::Accepted, CommandAnswer::Kind::Unchanged));
    EXPECT_THAT(dongle.commands.sent, ElementsAre("led 1"));
}

TEST(DongleControl, WordsTheDonglesAnswer) {
    using Kind = CommandAnswer::Kind;
    struct Case {
        CommandAnswer answer;
        std::optional<Refusal::Kind> refusal;
        const char* says;
    };
    // The number given with Refused picks the wording: 1 and 2 have words of their own, 9 is shown
    // as a number. Accepted and Unchanged must give no refusal at all.
    const Case cases[] = {
        {{Kind::Accepted}, std::nullopt, ""},
        {{Kind::Unchanged}, std::nullopt, ""},
        {{Kind::Refused, 1}, Refusal::Kind::RefusedByDongle, "not allowed in its present state"},
        {{Kind::Refused, 2}, Refusal::Kind::RefusedByDongle, "malformed"},
        {{Kind::Refused, 9}, Refusal::Kind::RefusedByDongle, "(error 9)"},
        {{Kind::NoAnswer}, Refusal::Kind::NoAnswer, "did not answer"},
        {{Kind::NotSent}, Refusal::Kind::NotConnected, "still being read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        const ControlResult refused = refusalFor(c.answer);
        ASSERT_EQ(refused.has_value(), c.refusal.has_value());
        if (!refused) continue;
        EXPECT_EQ(refused->kind, *c.refusal);
        EXPECT_NE(refused->message.find(c.says), std::string::npos) << refused->message;
    }
}

TEST(CommandEcho, ShowsEachSentChangeAndNothingBeforeTheStateIsRead) {
    Connected dongle;
    // Starting from 2, encrypt makes 3 and dropping public leaves 1. Each echo must therefore
    // build on the mode shown at that moment, or it would undo the change before it.
    dongle.tracker.broadcastModeInd(2);  // public only
    // The last argument decides how an indication reaches the tracker. Here it is applied at once,
    // so the status is current when each setter returns.
    CommandEcho echo(
        dongle.commands, dongle.tracker,
        [&](const CommandEcho::Indication& indication) { indication(dongle.tracker); });
    echo.setAudioMode(1);
    echo.setBroadcastEncrypt(true);
    echo.setPublicBroadcast(false);
    echo.enableLed(true);
    echo.setBroadcastName("Neu");
    const DongleStatus& shown = dongle.tracker.status();
    EXPECT_EQ(shown.audioMode, 1);
    EXPECT_TRUE(shown.broadcastEncrypt);
    EXPECT_FALSE(shown.publicBroadcast);
    EXPECT_FALSE(shown.broadcastHighQuality);
    EXPECT_TRUE(shown.led);
    EXPECT_EQ(shown.broadcastName, "Neu");

    // Only the echo is held back while the state is unread. The command is still passed on, so the
    // recorder ends with mode 2 while the tracker keeps 1.
    dongle.commands.connected = false;
    echo.setAudioMode(2);
    EXPECT_EQ(dongle.tracker.status().audioMode, 1);
    EXPECT_EQ(dongle.commands.sent.back(), "mode 2");
}

}  // namespace

}  // namespace lumvara
