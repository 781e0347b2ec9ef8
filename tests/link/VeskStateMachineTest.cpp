// VeskStateMachine driven synchronously: dongle lines go in through
// handleMessage, the lines it writes come out of a fake link, and the
// observer's calls are compared as text after the GUI queue has run.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "link/VeskStateMachine.hpp"
#include "protocol/VeskLog.hpp"
#include "protocol/VeskParser.hpp"
#include "tests/link/StateMachineFakes.hpp"

namespace lumvara {

namespace {

using Lines = std::vector<std::string>;

// Copied into plain int constants so that they compare directly with snapshot().state. In the text
// that describe() builds, INIT shows as -1 and CONNECTED as 0, which is what the literal strings
// in the chain test expect.
constexpr int INIT = VeskStateMachine::INIT;
constexpr int CONNECTED = VeskStateMachine::CONNECTED;

// What a typical dongle answers to the query chain, one line per reply.
const Lines CHAIN = {
    "VR=1.4.2b",
    "AM=01",
    "ST=04",
    "LA=01",
    "LF=01",
    "BM=03",
    "BN=Lumvara",
    "FN=00,0123456789AB,Headset",
    "FN=01,A1B2C3D4E5F6",  // no name given
    "FN=02",
    "FT=05",
    "AC=06,C4,0258",
};

// CHAIN with the reply of each given line's header replaced by that line.
Lines chainWith(const Lines& replacements) {
    // Works on a copy, so CHAIN stays the same for the other tests and for helpers that index into
    // it.
    Lines lines = CHAIN;
    for (const std::string& replacement : replacements) {
        // Matches on the two header letters only and stops at the first hit. chainWith({"FT=07"})
        // turns "FT=05" into "FT=07" and leaves the rest. An FN replacement would change only the
        // first of the three FN lines, and a header that CHAIN does not contain is dropped without
        // any notice.
        for (std::string& line : lines) {
            if (line.compare(0, 2, replacement, 0, 2) == 0) {
                line = replacement;
                break;
            }
        }
    }
    return lines;
}

// Parses the line with a fresh VeskParser, so nothing carries over from one line to the next, and
// hands the message over by reference. The message is destroyed when feed returns. What
// handleMessage throws passes through to the caller, which the refusal tests depend on.
void feed(StateMachineRig& rig, std::string_view line) {
    std::unique_ptr<VeskMessage> message = VeskParser().run(line);
    if (!message) {
        ADD_FAILURE() << "the parser rejects " << line;
        return;
    }
    rig.sm.handleMessage(*message);
}

// Runs the whole query chain and forgets what it sent and delivered.
void connect(StateMachineRig& rig, const Lines& replies = CHAIN) {
    // Opening the port makes the state machine send VR. After that each fed reply releases the
    // next query, so the replies must come in the chain's order and contain the end line of the
    // device list.
    rig.sm.interfaceState(true, "ttyACM0");
    for (const std::string& line : replies)
        feed(rig, line);
    // A failed ASSERT leaves only this helper, not the test that called it; the test then carries
    // on with a rig that is not connected.
    ASSERT_EQ(rig.sm.snapshot().state, CONNECTED);
    // sent() and delivered() hand out what has gathered and empty it, and delivered() runs the GUI
    // queue first. Calling both here lets a test compare later traffic exactly, without the
    // chain's queries and indications in front.
    rig.sent();
    rig.delivered();
}

// Turns the state into one string, so that a single comparison covers many fields and a failure
// shows all of them. An unset value prints as "-", which keeps it apart from a confirmed 0.
// commandsWaiting is not part of the text, so tests that care about it check it separately.
std::string describe(const VeskDongleState& s) {
    auto number = [](const std::optional<int>& value) {
        return value ? std::to_string(*value) : std::string("-");
    };
    std::string text = "state=" + std::to_string(s.state);
    text += " lastCmd=" + s.lastCmdHeader.value_or("-");
    text += " pending=";
    // get_if gives null when the variant holds another type, so a monostate ends at "-". The
    // prefixes "int" and "text" keep a pending number 2 apart from a pending name "2".
    if (const int* value = std::get_if<int>(&s.pendingCmdPara))
        text += "int " + std::to_string(*value);
    else if (const std::string* name = std::get_if<std::string>(&s.pendingCmdPara))
        text += "text " + *name;
    else
        text += "-";
    text += " audioMode=" + number(s.audioMode);
    text += " preferLea=" + number(s.preferLea);
    text += " broadcastMode=" + number(s.broadcastMode);
    text += " broadcastName=" + s.broadcastName.value_or("-");
    text += " pairedDevices=[";
    for (std::size_t i = 0; i < s.pairedDevices.size(); ++i)
        text += (i ? ", " : "") + s.pairedDevices[i];
    text += "] sourceState=" + number(s.sourceState);
    text += std::string(" a2dpSink=") + (s.a2dpSink ? "true" : "false");
    text += " feature=" + number(s.feature);
    return text;
}

// Takes one snapshot and formats that, so all the fields in the text belong to the same moment.
std::string describe(const VeskStateMachine& sm) {
    return describe(sm.snapshot());
}

// The state after connect() with CHAIN.
VeskDongleState connectedState() {
    // Value initialisation leaves lastCmdHeader and pendingCmdPara unset, which is how a finished
    // chain leaves them too. The numbers follow from CHAIN, for example ST=04 gives sourceState 4
    // and BM=03 gives broadcastMode 3. Tests change single fields of this copy to say what they
    // expect, so a change to CHAIN has to be repeated here.
    VeskDongleState s{};
    s.state = CONNECTED;
    s.audioMode = 1;
    s.preferLea = 1;
    s.broadcastMode = 3;
    s.broadcastName = "Lumvara";
    s.pairedDevices = {};  // delivered, so the next list starts empty
    s.sourceState = 4;
    s.a2dpSink = false;
    s.feature = 5;
    return s;
}

// Builds the exact bytes written for one command: line("AM=02") is BC:AM=02 followed by carriage
// return and line feed. The header therefore starts at index 3, which is why tests use substr(3,
// 2) to get it back.
std::string line(std::string_view body) {
    return "BC:" + std::string(body) + "\r\n";
}

// Every command operation, with arguments that would make it send when
// connected with CHAIN (broadcast mode 3: public and encrypted, voice).
struct Operation {
    const char* name;
    std::function<void(VeskStateMachine&)> call;
};
// The broadcast calls must differ from mode 3, since one that changes no bit sends nothing even
// when connected, and a test for silence would then prove nothing. From 3, public off gives 1,
// high quality on gives 7 and encryption off gives 2.
const std::vector<Operation> OPERATIONS = {
    {"setAudioMode", [](VeskStateMachine& sm) { sm.setAudioMode(2); }},
    {"setPreferLea", [](VeskStateMachine& sm) { sm.setPreferLea(false); }},
    {"setPublicBroadcast", [](VeskStateMachine& sm) { sm.setPublicBroadcast(false); }},
    {"setBroadcastHighQuality", [](VeskStateMachine& sm) { sm.setBroadcastHighQuality(true); }},
    {"setBroadcastEncrypt", [](VeskStateMachine& sm) { sm.setBroadcastEncrypt(false); }},
    {"setBroadcastName", [](VeskStateMachine& sm) { sm.setBroadcastName("Kitchen"); }},
    {"setBroadcastKey", [](VeskStateMachine& sm) { sm.setBroadcastKey("0000"); }},
    {"setNewPairing", [](VeskStateMachine& sm) { sm.setNewPairing(); }},
    {"clearAllPairedDevices", [](VeskStateMachine& sm) { sm.clearAllPairedDevices(); }},
    {"clearIndexedDevice", [](VeskStateMachine& sm) { sm.clearIndexedDevice(1); }},
    {"getRecentlyUsedDevices", [](VeskStateMachine& sm) { sm.getRecentlyUsedDevices(); }},
    {"toggleConnection", [](VeskStateMachine& sm) { sm.toggleConnection(1); }},
    {"enableLed", [](VeskStateMachine& sm) { sm.enableLed(false); }},
    {"enableAptxLossless", [](VeskStateMachine& sm) { sm.enableAptxLossless(true); }},
    {"enableGattClient", [](VeskStateMachine& sm) { sm.enableGattClient(false); }},
};

// Redirects the log for the length of each test, so that log lines can be compared like any other
// output. The sink is shared by the whole program, hence the swap in SetUp and the restoring in
// TearDown.
class StateMachineTest : public testing::Test {
  protected:
    void SetUp() override {
        // The lambda holds a pointer to this fixture, so it must be taken out again before the
        // fixture is destroyed. setVeskLogSink returns the sink it replaces, and that one is kept
        // for TearDown.
        previousSink = setVeskLogSink([this](std::string_view text) {
            // The parser's own lines are not this component's business.
            if (!text.starts_with("VeskParser:")) {
                // The view is copied into a string because the text behind it need not outlive the
                // call.
                logLines.emplace_back(text);
            }
        });
    }
    void TearDown() override { setVeskLogSink(std::move(previousSink)); }

    // Leaves an empty list behind, so each call returns just the lines logged since the one
    // before. Tests also call it for that effect alone, to drop lines they do not want to compare.
    Lines takeLog() { return std::exchange(logLines, {}); }

  private:
    Lines logLines;
    VeskLogSink previousSink;
};

// --- The query chain

TEST_F(StateMachineTest, ChainSendsOneQueryPerReplyAndConnectsAfterTheCodecReply) {
    struct Step {
        std::string reply;
        Lines sent;
        Lines delivered;
    };
    // Each step is one reply with the query it must release and the indications it must cause. ST,
    // LA and AC values are hexadecimal: 0A is 10, C4 is 196 and 0258 is 600. A device line without
    // a name is listed as "No Name", and an FN line without an address ends the list. FT=05 is
    // binary 101: LED on, aptX Lossless off, GATT client on.
    const std::vector<Step> steps = {
        {"VR=1.4.2b", {line("AM")}, {"deviceDetected true ttyACM0 1.4.2b"}},
        {"AM=01", {line("ST")}, {"audioModeInd 1"}},
        {"ST=0A", {line("LA")}, {"sourceStateInd 10"}},
        {"LA=01", {line("LF")}, {"leAudioStateInd 1"}},
        {"LF=01", {line("BM")}, {"preferLeaInd 1"}},
        {"BM=05", {line("BN")}, {"broadcastModeInd 5"}},
        {"BN=Lumvara", {line("FN")}, {"broadcastNameInd Lumvara"}},
        {"FN=00,0123456789AB,Headset", {}, {}},
        {"FN=01,A1B2C3D4E5F6", {}, {}},
        {"FN=02", {line("FT")}, {"pairedDevicesUpdateInd [Headset, No Name]"}},
        {"FT=05",
         {line("AC")},
         {"ledEnabledInd 1", "aptxLosslessEnabledInd 0", "gattClientEnabledInd 1"}},
        {"AC=06,C4,0258", {}, {"audioCodecInUseInd 6 196 600"}},
    };
    StateMachineRig rig;
    EXPECT_EQ(describe(rig.sm),
              "state=-1 lastCmd=- pending=- audioMode=- preferLea=- broadcastMode=- "
              "broadcastName=- pairedDevices=[] sourceState=- a2dpSink=false feature=-");

    rig.sm.interfaceState(true, "ttyACM0");
    EXPECT_EQ(rig.sent(), Lines{line("VR")});
    // The header is recorded as soon as the query goes out, and it is what the next reply is
    // matched against.
    EXPECT_EQ(rig.sm.snapshot().lastCmdHeader, "VR");
    EXPECT_FALSE(rig.sm.isConnected());

    for (const Step& step : steps) {
        SCOPED_TRACE(step.reply);
        feed(rig, step.reply);
        EXPECT_EQ(rig.sent(), step.sent);
        EXPECT_EQ(rig.delivered(), step.delivered);
        // Comparing addresses finds the last step, which works because the loop variable refers to
        // the vector's own element. The last reply is left out here because it clears the
        // outstanding header and moves the state to CONNECTED, as checked after the loop.
        if (&step != &steps.back()) {
            // Until the list ends, the device lines leave the FN query outstanding.
            EXPECT_EQ(rig.sm.snapshot().state, INIT);
            EXPECT_EQ(rig.sm.snapshot().lastCmdHeader,
                      step.sent.empty() ? "FN" : step.sent[0].substr(3, 2));
        }
    }
    EXPECT_EQ(describe(rig.sm),
              "state=0 lastCmd=- pending=- audioMode=1 preferLea=1 broadcastMode=5 "
              "broadcastName=Lumvara pairedDevices=[] sourceState=10 "
              "a2dpSink=false feature=5");
    EXPECT_EQ(rig.sm.getSourceState(), 10);
    EXPECT_TRUE(rig.sm.isConnected());

    // A port reported again while connected starts nothing.
    rig.sm.interfaceState(true, "ttyACM0");
    EXPECT_EQ(rig.sent(), Lines{});
    EXPECT_EQ(rig.sm.snapshot().state, CONNECTED);
}

// An observer that is called with the lock held could block any other thread that needs the state,
// or itself on calling back. The test looks at the world from inside the callback: what has been
// sent, what is queued and whether another thread can take a snapshot.
TEST_F(StateMachineTest, DeviceDetectedIsCalledDirectlyWithTheLockFreeBeforeTheAmQuery) {
    StateMachineRig rig;
    // The name the link holds is reported, not the one that came with the port.
    rig.link->setPortName("ttyUSB3");
    rig.sm.interfaceState(true, "ttyACM0");

    Lines sentDuringCall;
    // Starts at a value the queue will not have, so the later comparison with 0 also shows that
    // the callback ran.
    std::size_t queuedDuringCall = 99;
    // Declared outside the callback on purpose. The destructor of a future from std::async waits
    // for its task, so inside the callback it would hang for good if the lock were held. Out here
    // the callback can return, the lock is freed and the test fails instead of hanging.
    std::future<VeskDongleState> stateDuringCall;
    rig.observer.onDeviceDetected = [&] {
        sentDuringCall = rig.link->peekSent();
        queuedDuringCall = rig.gui.pending();
        // Another thread must get the lock while the observer runs.
        stateDuringCall = std::async(std::launch::async, [&] { return rig.sm.snapshot(); });
        // The task runs on its own thread because of launch::async; a deferred one would run on
        // this thread and prove nothing about the lock. The ten seconds only bound the wait on
        // failure, and the ASSERT leaves just the lambda.
        ASSERT_EQ(stateDuringCall.wait_for(std::chrono::seconds(10)), std::future_status::ready)
            << "deviceDetected is called with stateLock held";
        // The GUI's observer hands its work to the GUI queue from here.
        rig.gui.post([&] { rig.observer.note("work posted by deviceDetected"); });
    };
    feed(rig, "VR=AS1.0.3");

    // peekSent leaves the lines in the link, so VR is seen here and again, followed by AM, in the
    // sent() below. Together the two checks place the callback before the AM query is written.
    EXPECT_EQ(sentDuringCall, Lines{line("VR")});
    EXPECT_EQ(queuedDuringCall, 0u);
    VeskDongleState during = stateDuringCall.get();
    EXPECT_EQ(during.lastCmdHeader, "VR");
    EXPECT_TRUE(during.a2dpSink) << "the version is stored before the observer hears of it";
    EXPECT_EQ(rig.observer.take(), Lines{"deviceDetected true ttyUSB3 AS1.0.3"});
    EXPECT_EQ(rig.sent(), (Lines{line("VR"), line("AM")}));

    feed(rig, "AM=02");
    // The queue keeps its order: work posted from inside the callback runs ahead of the indication
    // that the next reply posts. A GUI that prepares itself in deviceDetected is therefore ready
    // when audioModeInd arrives.
    EXPECT_EQ(rig.delivered(), (Lines{"work posted by deviceDetected", "audioModeInd 2"}));
}

TEST_F(StateMachineTest, ChainIgnoresEveryMessageButTheReplyItWaitsFor) {
    // With no port open there is no query to answer, so even a version reply is ignored. a2dpSink
    // stays false although the version begins with AS.
    StateMachineRig unplugged;
    feed(unplugged, "VR=AS1.0.3");
    feed(unplugged, "OK");
    EXPECT_EQ(unplugged.sent(), Lines{});
    EXPECT_EQ(unplugged.delivered(), Lines{});
    EXPECT_FALSE(unplugged.sm.snapshot().a2dpSink);
    takeLog();

    StateMachineRig rig;
    rig.sm.interfaceState(true, "ttyACM0");
    for (const char* reply : {"VR=1.4.2b", "AM=01", "ST=04"})
        feed(rig, reply);
    rig.sent();
    rig.delivered();
    takeLog();
    // The whole state is kept as text, so every ignored message can be checked against all the
    // fields at once, including the outstanding LA.
    const std::string waiting = describe(rig.sm);
    ASSERT_EQ(rig.sm.snapshot().lastCmdHeader, "LA");

    // Spontaneous reports, replies to nothing, and a line of an unknown header.
    for (const char* message : {"ST=02", "OK", "ZZ=1", "VR=AS9.9", "AM=00", "LF=00", "FN=00",
                                "FN=00,0123456789AB,Phone", "FT=07", "AC=03"}) {
        SCOPED_TRACE(message);
        feed(rig, message);
        EXPECT_EQ(rig.sent(), Lines{});
        EXPECT_EQ(rig.delivered(), Lines{});
        EXPECT_EQ(describe(rig.sm), waiting);
        // A header the parser does not know still becomes a message, and the log shows it as "~~"
        // instead of the letters received. Every ignored message is logged once, so a lost reply
        // leaves a trace.
        std::string header = std::string(message).substr(0, 2);
        EXPECT_EQ(takeLog(),
                  Lines{"VeskStateMachine: handleMessage " + (header == "ZZ" ? "~~" : header)});
    }

    // After all the ignored lines the awaited reply must still work; otherwise one of them would
    // have quietly ended or damaged the chain.
    feed(rig, "LA=03");
    EXPECT_EQ(rig.sent(), Lines{line("LF")});
    EXPECT_EQ(rig.delivered(), Lines{"leAudioStateInd 3"});
}

// The query outstanding after the first i lines of CHAIN.
const std::vector<std::string> OUTSTANDING = {"VR", "AM", "ST", "LA", "LF", "BM",
                                              "BN", "FN", "FN", "FN", "FT", "AC"};

// Opens the link and feeds the first `replies` lines of CHAIN.
void feedChainUpTo(StateMachineRig& rig, std::size_t replies) {
    // With replies at 0 only VR is outstanding. With 7 to 9 it is FN, because the device lines do
    // not end that query, and with 10 it is FT. The count must not exceed CHAIN.size(), since the
    // lines are read by index.
    rig.sm.interfaceState(true, "ttyACM0");
    for (std::size_t k = 0; k < replies; ++k)
        feed(rig, CHAIN[k]);
    rig.sent();
    rig.delivered();
}

// Plays the part of the link after an exception: the port goes away and comes back. The caller
// must already have emptied sent(), because exactly one VR is expected and an older line would
// break the comparison. Running the full chain shows that the failed attempt left nothing behind
// that blocks the next.
void expectChainStartsAfreshAfterAReset(StateMachineRig& rig) {
    rig.sm.interfaceState(false, std::nullopt);
    rig.sm.interfaceState(true, "ttyACM0");
    EXPECT_EQ(rig.sent(), Lines{line("VR")});
    for (const std::string& reply : CHAIN)
        feed(rig, reply);
    EXPECT_EQ(rig.sm.snapshot().state, CONNECTED);
}

// The link ends a half line the dongle may hold with a blank line before the
// version query; the dongle answers that line with OK or ER, or not at all.
TEST_F(StateMachineTest, TheAnswerToTheBlankLineBeforeTheVersionQueryIsNoReplyOfTheChain) {
    // The empty string is the case of no answer, and nothing is fed for it. In each case VR stays
    // outstanding, so neither the OK nor the first ER is taken for the version reply.
    for (const char* blankAnswer : {"OK", "ER=02", ""}) {
        SCOPED_TRACE(blankAnswer);
        StateMachineRig rig;
        rig.sm.interfaceState(true, "ttyACM0");
        EXPECT_EQ(rig.sent(), Lines{line("VR")});
        if (*blankAnswer) feed(rig, blankAnswer);
        EXPECT_EQ(rig.sm.snapshot().lastCmdHeader, "VR");
        for (const std::string& reply : CHAIN)
            feed(rig, reply);
        EXPECT_EQ(rig.sm.snapshot().state, CONNECTED);
    }

    // Only one answer is the blank line's: a second ER refuses the version query.
    StateMachineRig rig;
    // The first ER is used up by the blank line, and the second then counts as a refusal and
    // throws. An allowance without a limit would leave a refused version query waiting.
    rig.sm.interfaceState(true, "ttyACM0");
    feed(rig, "ER=02");
    EXPECT_THROW(feed(rig, "ER=02"), std::runtime_error);
}

// An ER to a query would leave the chain waiting for good: it resets the link
// instead (the link loop logs what is thrown and closes the port).
TEST_F(StateMachineTest, ErrorToAnyQueryOfTheChainResetsTheLink) {
    for (std::size_t i = 0; i < OUTSTANDING.size(); ++i) {
        SCOPED_TRACE("after " + std::to_string(i) + " replies");
        StateMachineRig rig;
        feedChainUpTo(rig, i);
        // Only while VR is outstanding is one ER excused. Once the version has arrived the first
        // ER throws, so the other rounds feed just one.
        if (i == 0) feed(rig, "ER=02");  // the dongle's answer to the blank line

        try {
            feed(rig, "ER=01");
            // Reached only when nothing was thrown. The failure is reported by hand, because the
            // message text must also be compared and EXPECT_THROW checks the type alone.
            ADD_FAILURE() << "the ER was taken quietly";
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(std::string(error.what()),
                      "VeskStateMachine: query chain refused at " + OUTSTANDING[i]);
        }
        EXPECT_EQ(rig.sent(), Lines{});
        EXPECT_EQ(rig.delivered(), Lines{});
        expectChainStartsAfreshAfterAReset(rig);
    }
}

TEST_F(StateMachineTest, QueryOfTheChainUnansweredForTwoSecondsResetsTheLink) {
    using std::chrono::milliseconds;
    using Clock = std::chrono::steady_clock;
    // Each position of the chain gets its own rig and is tested for both sides of the limit: time
    // left right after the query, and an exception once it is over. Passing the time in as an
    // argument saves a real wait of two seconds per round.
    for (std::size_t i = 0; i < OUTSTANDING.size(); ++i) {
        SCOPED_TRACE("after " + std::to_string(i) + " replies");
        StateMachineRig rig;
        const Clock::time_point before = Clock::now();
        feedChainUpTo(rig, i);
        const Clock::time_point after = Clock::now();

        // The link waits no longer than the reply may take.
        const std::optional<milliseconds> left = rig.sm.replyWaitLeft(after);
        ASSERT_TRUE(left.has_value());
        EXPECT_LE(*left, milliseconds(2000));
        // The query went out somewhere between before and after, so the time used is at most the
        // difference. Rounding that up keeps the bound true for fractions: if feeding took 0.3 ms,
        // it counts as 1 ms and at least 1999 ms must be left.
        EXPECT_GE(*left, milliseconds(2000) - std::chrono::ceil<milliseconds>(after - before));
        try {
            // The last query was sent no later than after, so its limit ends by after plus 2000
            // ms. One millisecond more is overdue however the feeding was timed.
            rig.sm.replyWaitLeft(after + milliseconds(2001));
            ADD_FAILURE() << "an overdue reply was waited for";
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(std::string(error.what()),
                      "VeskStateMachine: query chain stalled at " + OUTSTANDING[i]);
        }
        expectChainStartsAfreshAfterAReset(rig);
    }
}

TEST_F(StateMachineTest, ReplyTimeoutAppliesToTheChainOnly) {
    using std::chrono::hours;
    using Clock = std::chrono::steady_clock;
    StateMachineRig rig;
    // No port yet, and so no query.
    EXPECT_EQ(rig.sm.replyWaitLeft(Clock::now() + hours(1)), std::nullopt);

    // Each device line of a long list gives the next one its full time.
    feedChainUpTo(rig, 8);
    // Taken before the line is fed, so a wait that restarts with the line has about the full 2000
    // ms left as seen from this moment.
    const Clock::time_point lineTime = Clock::now();
    feed(rig, CHAIN[8]);
    EXPECT_GT(rig.sm.replyWaitLeft(lineTime), std::chrono::milliseconds(1900));

    for (std::size_t k = 9; k < CHAIN.size(); ++k)
        feed(rig, CHAIN[k]);
    ASSERT_EQ(rig.sm.snapshot().state, CONNECTED);
    // A command waits for its answer as long as it takes.
    rig.sm.setAudioMode(2);
    // Unlike an overdue query, an overdue command does not throw. At an hour ahead the call gives
    // the command up, so nothing is left to wait for and the result is empty. Throwing here would
    // drop a working connection over one lost answer.
    EXPECT_EQ(rig.sm.replyWaitLeft(Clock::now() + hours(1)), std::nullopt);

    // After a reset nothing is waited for until the next port opens.
    rig.sm.interfaceState(false, std::nullopt);
    EXPECT_EQ(rig.sm.replyWaitLeft(Clock::now() + hours(1)), std::nullopt);
}

// --- Link reset

TEST_F(StateMachineTest, LinkResetReturnsToInitAndKeepsTheValuesUntilTheNextChain) {
    StateMachineRig rig;
    connect(rig);
    takeLog();
    // Leaves AM=02 unanswered, so that the reset has an outstanding command and a pending value to
    // clear.
    rig.sm.setAudioMode(2);
    feed(rig, "LA=02");  // its indication still waits in the GUI queue
    takeLog();

    rig.sm.interfaceState(false, std::nullopt);
    EXPECT_EQ(takeLog(), Lines{"VeskStateMachine reset bypass"});
    // Called directly: it is there before the GUI queue has run.
    EXPECT_EQ(rig.observer.take(), Lines{"deviceDetected false - -"});
    // The reset does not empty the GUI queue, so an indication posted earlier still arrives, after
    // the direct call. Nor does it announce the unanswered audio mode again, or write anything:
    // the only line in the link is the AM=02 from before.
    EXPECT_EQ(rig.delivered(), Lines{"leAudioStateInd 2"});
    EXPECT_EQ(rig.sent(), Lines{line("AM=02")});
    // audioMode stays 1 because the 2 was not confirmed. Apart from the state, everything is as
    // the chain left it.
    VeskDongleState reset = connectedState();
    reset.state = INIT;
    EXPECT_EQ(describe(rig.sm), describe(reset)) << "lastCmd and pendingCmdPara are cleared";

    // The late OK of the command sent before the reset finds nothing.
    feed(rig, "OK");
    EXPECT_EQ(describe(rig.sm), describe(reset));
    takeLog();

    // Every reset reports the dongle gone, connected or not.
    rig.sm.interfaceState(false, std::nullopt);
    EXPECT_EQ(takeLog(), Lines{"VeskStateMachine reset bypass"});
    EXPECT_EQ(rig.delivered(), Lines{"deviceDetected false - -"});

    // The next chain overwrites the values one by one.
    rig.sm.interfaceState(true, "ttyACM0");
    feed(rig, "VR=AS2.0");
    feed(rig, "AM=00");
    // Only what the two replies carry has changed: VR=AS2.0 sets a2dpSink and AM=00 sets audioMode
    // to 0, with ST now outstanding. All the rest still shows the earlier connection until its own
    // reply arrives.
    VeskDongleState partway = reset;
    partway.lastCmdHeader = "ST";
    partway.a2dpSink = true;
    partway.audioMode = 0;
    EXPECT_EQ(describe(rig.sm), describe(partway));
}

TEST_F(StateMachineTest, ResetAfterAPortHeldOrForbiddenSaysSoInsteadOfDongleGone) {
    struct Case {
        std::function<void(VeskStateMachine&)> report;
        std::string told;
    };
    for (const Case& c : std::vector<Case>{
             {[](VeskStateMachine& sm) { sm.portInUse("ttyACM0"); }, "dongleInUse ttyACM0"},
             {[](VeskStateMachine& sm) { sm.portNotPermitted("/dev/ttyACM0"); },
              "dongleNotPermitted /dev/ttyACM0"},
         }) {
        SCOPED_TRACE(c.told);
        StateMachineRig rig;
        connect(rig);
        // The report comes before the reset and replaces its message. Both are collected in one
        // delivered() call, so the single line expected shows that the user is told one thing and
        // not two.
        c.report(rig.sm);
        rig.sm.interfaceState(false, std::nullopt);
        EXPECT_EQ(rig.delivered(), Lines{c.told});
        EXPECT_EQ(rig.sm.snapshot().state, INIT);

        // Said for the one reset that ends the pass, not for later ones.
        rig.sm.interfaceState(false, std::nullopt);
        EXPECT_EQ(rig.delivered(), Lines{"deviceDetected false - -"});
    }
}

TEST_F(StateMachineTest, NameOrKeyWithAControlCharacterIsNotSent) {
    StateMachineRig rig;
    connect(rig);
    takeLog();
    // A command ends with carriage return and line feed, so the first text would be read as a BN
    // line followed by a separate CP command. The NUL is built with a count because a literal
    // would end at it and give an empty string.
    for (const std::string& text :
         Lines{"x\r\nBC:CP", "a\nb", "tab\t", "del\x7F", std::string(1, '\0')}) {
        SCOPED_TRACE(testing::PrintToString(text));
        rig.sm.setBroadcastName(text);
        rig.sm.setBroadcastKey(text);
        EXPECT_EQ(rig.sent(), Lines{});
        // Nothing is recorded either. A header stored for a line that was not sent would claim the
        // OK of some later command.
        EXPECT_EQ(rig.sm.snapshot().lastCmdHeader, std::nullopt);
        EXPECT_EQ(takeLog(),
                  (Lines{"VeskStateMachine: a broadcast name with control characters is not sent",
                         "VeskStateMachine: a broadcast key with control characters is not sent"}));
    }
}

TEST_F(StateMachineTest, EveryVersionReplyDecidesAfreshWhetherTheDongleIsASink) {
    struct Case {
        const char* version;
        bool sink;
    };
    // A sink is recognised by a version that begins with a capital AS: "AS" alone is enough, "A"
    // is too short, lower case does not count and neither does AS at the end.
    const Case cases[] = {{"AS1.2.0", true},  {"1.4.2b", false}, {"AS", true},
                          {"as1.2.0", false}, {"A", false},      {"1.0AS", false}};
    StateMachineRig rig;
    // One rig serves all the versions, and both results alternate at the start, so a flag that was
    // only ever set and not cleared would be caught at 1.4.2b. The reset at the top of each round
    // is needed because an open port that is reported again starts no chain.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        rig.sm.interfaceState(false, std::nullopt);
        connect(rig, chainWith({std::string("VR=") + c.version}));
        EXPECT_EQ(rig.sm.snapshot().a2dpSink, c.sink);

        // Sink firmware is made discoverable; other firmware pairs.
        rig.sm.setNewPairing();
        EXPECT_EQ(rig.sent(), Lines{line(c.sink ? "MD=01" : "IQ")});
        EXPECT_EQ(rig.sm.snapshot().lastCmdHeader, c.sink ? "MD" : "IQ");
        feed(rig, "OK");
        EXPECT_EQ(rig.sm.snapshot().lastCmdHeader, std::nullopt);
        EXPECT_EQ(rig.delivered(), Lines{});
    }
}

TEST_F(StateMachineTest, EachChainCollectsANewDeviceListAndMayFindItEmpty) {
    StateMachineRig rig;
    connect(rig);
    rig.sm.interfaceState(false, std::nullopt);
    rig.sm.interfaceState(true, "ttyACM0");
    for (const char* reply : {"VR=1.4.2b", "AM=01", "ST=04", "LA=01", "LF=01", "BM=03"})
        feed(rig, reply);
    rig.sent();
    rig.delivered();

    // The BN reply is what sends the FN query, and it empties the list at the same moment. The end
    // line FN=00 then comes with no device before it, and an empty list is delivered rather than
    // nothing, so the GUI can drop the old entries.
    feed(rig, "BN=Lumvara");
    EXPECT_EQ(rig.sm.snapshot().pairedDevices, Lines{});
    feed(rig, "FN=00");
    EXPECT_EQ(rig.delivered(), (Lines{"broadcastNameInd Lumvara", "pairedDevicesUpdateInd []"}));
    EXPECT_EQ(rig.sent(), (Lines{line("FN"), line("FT")}));
}

TEST_F(StateMachineTest, FeatureValueSplitsIntoLedAptxLosslessAndGattClientFlags) {
    struct Case {
        const char* report;
        int feature;
        Lines flags;  // LED, aptX Lossless, GATT client
    };
    // FT is read as decimal here: FT=14 gives 14, while ST=14 gives 20 elsewhere in these tests.
    // In binary 14 is 1110, so the LED bit is 0 and the aptX Lossless and GATT client bits are 1.
    // FT=08 sets no known flag, yet the stored value remains 8.
    const Case cases[] = {
        {"FT=00", 0, {"ledEnabledInd 0", "aptxLosslessEnabledInd 0", "gattClientEnabledInd 0"}},
        {"FT=01", 1, {"ledEnabledInd 1", "aptxLosslessEnabledInd 0", "gattClientEnabledInd 0"}},
        {"FT=02", 2, {"ledEnabledInd 0", "aptxLosslessEnabledInd 1", "gattClientEnabledInd 0"}},
        {"FT=04", 4, {"ledEnabledInd 0", "aptxLosslessEnabledInd 0", "gattClientEnabledInd 1"}},
        {"FT=05", 5, {"ledEnabledInd 1", "aptxLosslessEnabledInd 0", "gattClientEnabledInd 1"}},
        {"FT=06", 6, {"ledEnabledInd 0", "aptxLosslessEnabledInd 1", "gattClientEnabledInd 1"}},
        {"FT=07", 7, {"ledEnabledInd 1", "aptxLosslessEnabledInd 1", "gattClientEnabledInd 1"}},
        {"FT=08", 8, {"ledEnabledInd 0", "aptxLosslessEnabledInd 0", "gattClientEnabledInd 0"}},
        {"FT=14", 14, {"ledEnabledInd 0", "aptxLosslessEnabledInd 1", "gattClientEnabledInd 1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.report);
        // As the chain's reply...
        StateMachineRig rig;
        rig.sm.interfaceState(true, "ttyACM0");
        // Emptying the deliveries before every reply means that those read after the FT line are
        // the FT line's alone.
        for (const std::string& reply : chainWith({c.report})) {
            rig.delivered();
            feed(rig, reply);
            if (reply == c.report) {
                EXPECT_EQ(rig.delivered(), c.flags);
            }
        }
        EXPECT_EQ(rig.sm.snapshot().feature, c.feature);

        // ...and as a spontaneous report, which leaves the outstanding command alone.
        rig.sm.setAudioMode(2);
        rig.delivered();
        feed(rig, c.report);
        EXPECT_EQ(rig.delivered(), c.flags);
        // An FT report is stored at once, though AM is still outstanding with its pending 2. A
        // report and the answer to a command are separate matters, so the command still waits for
        // its own OK.
        VeskDongleState expected = connectedState();
        expected.feature = c.feature;
        expected.lastCmdHeader = "AM";
        expected.pendingCmdPara = 2;
        EXPECT_EQ(describe(rig.sm), describe(expected));
    }
}

// --- Replies to commands

TEST_F(StateMachineTest, OkConfirmsTheOutstandingCommandByItsType) {
    struct Case {
        const char* name;
        std::function<void(StateMachineRig&)> command;
        std::function<void(VeskDongleState&)> confirmed;
    };
    // Each case pairs a command with its effect on the confirmed state. From mode 3, high quality
    // on gives 7; from feature 5, GATT client off gives 1. Mode 0 has its own case so that 0 is
    // not mistaken for no value. BE, IQ, TC and CP confirm no stored value.
    const std::vector<Case> cases = {
        {"nothing outstanding", [](StateMachineRig&) {}, [](VeskDongleState&) {}},
        {"AM", [](StateMachineRig& r) { r.sm.setAudioMode(2); },
         [](VeskDongleState& s) { s.audioMode = 2; }},
        {"AM with mode 0", [](StateMachineRig& r) { r.sm.setAudioMode(0); },
         [](VeskDongleState& s) { s.audioMode = 0; }},
        {"LF", [](StateMachineRig& r) { r.sm.setPreferLea(false); },
         [](VeskDongleState& s) { s.preferLea = 0; }},
        {"BM", [](StateMachineRig& r) { r.sm.setBroadcastHighQuality(true); },
         [](VeskDongleState& s) { s.broadcastMode = 7; }},
        {"BN", [](StateMachineRig& r) { r.sm.setBroadcastName("Kitchen"); },
         [](VeskDongleState& s) { s.broadcastName = "Kitchen"; }},
        {"FT", [](StateMachineRig& r) { r.sm.enableGattClient(false); },
         [](VeskDongleState& s) { s.feature = 1; }},
        {"BE", [](StateMachineRig& r) { r.sm.setBroadcastKey("0000"); }, [](VeskDongleState&) {}},
        {"IQ", [](StateMachineRig& r) { r.sm.setNewPairing(); }, [](VeskDongleState&) {}},
        {"TC", [](StateMachineRig& r) { r.sm.toggleConnection(1); }, [](VeskDongleState&) {}},
        {"CP", [](StateMachineRig& r) { r.sm.clearAllPairedDevices(); }, [](VeskDongleState&) {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StateMachineRig rig;
        connect(rig);
        c.command(rig);
        rig.sent();
        feed(rig, "OK");
        VeskDongleState expected = connectedState();
        c.confirmed(expected);
        EXPECT_EQ(describe(rig.sm), describe(expected));
        EXPECT_EQ(rig.sm.snapshot().commandsWaiting, 0U);
        Lines delivered = rig.delivered();
        // Only CP has something to show after its OK, the emptied device list. For the settings
        // the OK agrees with what the user chose, so no indication follows.
        if (std::string(c.name) == "CP") {
            EXPECT_EQ(delivered, Lines{"pairedDevicesUpdateInd []"});
        } else {
            EXPECT_EQ(delivered, Lines{});
        }
        EXPECT_EQ(rig.sent(), Lines{});
    }
}

TEST_F(StateMachineTest, OkToADeleteEmptiesTheListOnce) {
    for (bool all : {true, false}) {
        SCOPED_TRACE(all ? "clearAllPairedDevices" : "clearIndexedDevice");
        StateMachineRig rig;
        connect(rig);
        // Leaves one collected device without an end line, so that emptying the list has a visible
        // effect.
        feed(rig, "FN=00,0123456789AB,Headset");  // a list on its way
        if (all)
            rig.sm.clearAllPairedDevices();
        else
            rig.sm.clearIndexedDevice(1);
        EXPECT_EQ(rig.sm.snapshot().pairedDevices, (Lines{"Headset"}))
            << "the list changes only with the dongle's OK";

        feed(rig, "OK");
        EXPECT_EQ(rig.delivered(), Lines{"pairedDevicesUpdateInd []"});
        EXPECT_EQ(rig.sm.snapshot().pairedDevices, Lines{});
        EXPECT_EQ(rig.sm.snapshot().lastCmdHeader, std::nullopt);

        // A further OK answers nothing we sent.
        feed(rig, "FN=00,0123456789AB,Phone");
        // With no command outstanding the OK must not repeat the deletion. The collected Phone
        // stays, and no empty list is delivered.
        feed(rig, "OK");
        EXPECT_EQ(rig.delivered(), Lines{});
        EXPECT_EQ(rig.sm.snapshot().pairedDevices, Lines{"Phone"});
    }
}

TEST_F(StateMachineTest, ErAnnouncesTheLastConfirmedValueAgain) {
    const Lines chainFeatures = {"ledEnabledInd 1", "aptxLosslessEnabledInd 0",
                                 "gattClientEnabledInd 1"};
    struct Case {
        const char* name;
        std::function<void(StateMachineRig&)> command;
        Lines announced;
        // The default does nothing, so a case needs this member only when its command first
        // changes a confirmed value.
        std::function<void(VeskDongleState&)> confirmedBefore = [](VeskDongleState&) {};
    };
    // After a refusal the GUI may still show what the user asked for, so the confirmed value is
    // announced to put it back. Commands without a stored value, BE, IQ, TC and both forms of CP,
    // have nothing to put back and announce nothing.
    const std::vector<Case> cases = {
        {"nothing outstanding", [](StateMachineRig&) {}, {}},
        {"AM", [](StateMachineRig& r) { r.sm.setAudioMode(2); }, {"audioModeInd 1"}},
        {"LF", [](StateMachineRig& r) { r.sm.setPreferLea(false); }, {"preferLeaInd 1"}},
        {"BM", [](StateMachineRig& r) { r.sm.setBroadcastEncrypt(false); }, {"broadcastModeInd 3"}},
        {"BN",
         [](StateMachineRig& r) { r.sm.setBroadcastName("Kitchen"); },
         {"broadcastNameInd Lumvara"}},
        {"FT", [](StateMachineRig& r) { r.sm.enableLed(false); }, chainFeatures},
        {"BE", [](StateMachineRig& r) { r.sm.setBroadcastKey("0000"); }, {}},
        {"IQ", [](StateMachineRig& r) { r.sm.setNewPairing(); }, {}},
        {"TC", [](StateMachineRig& r) { r.sm.toggleConnection(1); }, {}},
        {"CP", [](StateMachineRig& r) { r.sm.clearAllPairedDevices(); }, {}},
        {"CP with index", [](StateMachineRig& r) { r.sm.clearIndexedDevice(0); }, {}},
        // A value confirmed since the chain is the one announced.
        {"AM after a confirmed AM",
         [](StateMachineRig& r) {
             // Mode 2 is confirmed first and then 0 is refused, so 2 must be announced. An
             // announcement of 1 would mean the chain's value had been used instead of the latest
             // one.
             r.sm.setAudioMode(2);
             feed(r, "OK");
             r.sm.setAudioMode(0);
         },
         {"audioModeInd 2"},
         [](VeskDongleState& s) { s.audioMode = 2; }},
        {"FT after a reported FT",
         [](StateMachineRig& r) {
             // The report sets the feature value to 2, and switching the GATT client on asks for
             // 6. The refusal brings back the flags of 2: LED 0, aptX Lossless 1, GATT client 0.
             feed(r, "FT=02");
             r.delivered();
             r.sm.enableGattClient(true);
         },
         {"ledEnabledInd 0", "aptxLosslessEnabledInd 1", "gattClientEnabledInd 0"},
         [](VeskDongleState& s) { s.feature = 2; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StateMachineRig rig;
        connect(rig);
        c.command(rig);
        rig.sent();
        feed(rig, "ER=02");
        EXPECT_EQ(rig.delivered(), c.announced);
        VeskDongleState expected = connectedState();
        c.confirmedBefore(expected);
        EXPECT_EQ(describe(rig.sm), describe(expected)) << "lastCmd and pendingCmdPara cleared";
        EXPECT_EQ(rig.sent(), Lines{});
    }
}

// --- Spontaneous reports while connected

TEST_F(StateMachineTest, SourceConnectedOrStreamingRefreshesTheDeviceList) {
    struct Case {
        const char* report;
        int state;
        bool refresh;
    };
    // Just the values 4 and 6 cause a refresh. 5 lies between them and does not, so the condition
    // cannot be written as a range.
    const Case cases[] = {{"ST=04", 4, true},  {"ST=06", 6, true},   {"ST=01", 1, false},
                          {"ST=05", 5, false}, {"ST=0A", 10, false}, {"ST=14", 20, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.report);
        StateMachineRig rig;
        connect(rig);
        rig.sm.setAudioMode(2);
        rig.sent();

        feed(rig, c.report);
        EXPECT_EQ(rig.delivered(), Lines{"sourceStateInd " + std::to_string(c.state)});
        EXPECT_EQ(rig.sm.getSourceState(), c.state);
        EXPECT_EQ(rig.sent(), c.refresh ? Lines{line("FN")} : Lines{});
        // The FN query becomes the last command although AM was sent earlier and is still open.
        // lastCmdHeader alone therefore does not tell which command the next OK belongs to.
        EXPECT_EQ(rig.sm.snapshot().lastCmdHeader, c.refresh ? "FN" : "AM");
        EXPECT_EQ(rig.sm.snapshot().pairedDevices, Lines{});

        // The refresh waits for its list; the OK is the audio mode's.
        feed(rig, "OK");
        EXPECT_EQ(rig.sm.snapshot().audioMode, 2);
        EXPECT_EQ(rig.delivered(), Lines{});
    }

    StateMachineRig rig;
    connect(rig);
    feed(rig, "ST=06");
    for (const char* entry : {"FN=00,0123456789AB,Phone", "FN=01,A1B2C3D4E5F6,Car", "FN=02"})
        feed(rig, entry);
    EXPECT_EQ(rig.delivered(), (Lines{"sourceStateInd 6", "pairedDevicesUpdateInd [Phone, Car]"}));
    EXPECT_EQ(rig.sm.snapshot().pairedDevices, Lines{});
    EXPECT_EQ(rig.sm.snapshot().lastCmdHeader, std::nullopt);
}

// The dongle sends its whole list unprompted after pairing. Each delivered
// list must be exactly the dongle's, or a row number would name another device.
TEST_F(StateMachineTest, EveryDeliveredDeviceListIsExactlyTheDonglesList) {
    const Lines list = {"FN=00,0123456789AB,Phone", "FN=01,A1B2C3D4E5F6,Studio Desk",
                        "FN=02,B1B2C3D4E5F6,Car", "FN=03"};
    StateMachineRig rig;
    connect(rig);
    // Repeating the list shows that a delivery empties it. If entries were kept, the second round
    // would deliver six devices instead of three.
    for (int round = 0; round < 3; ++round) {
        for (const std::string& entry : list)
            feed(rig, entry);
        EXPECT_EQ(rig.delivered(), Lines{"pairedDevicesUpdateInd [Phone, Studio Desk, Car]"});
    }
}

TEST_F(StateMachineTest, SpontaneousDeviceListLeavesTheOutstandingCommandWaiting) {
    StateMachineRig rig;
    connect(rig);
    rig.sm.setBroadcastName("Kitchen");
    feed(rig, "FN=00,0123456789AB,Phone");
    // The end line finishes the list but does not settle BN, since no FN query was sent. If it
    // cleared the last command regardless, the OK below would confirm nothing and the name Kitchen
    // would be lost.
    feed(rig, "FN=01");
    EXPECT_EQ(rig.delivered(), Lines{"pairedDevicesUpdateInd [Phone]"});
    EXPECT_EQ(rig.sm.snapshot().lastCmdHeader, "BN");

    feed(rig, "OK");
    EXPECT_EQ(rig.sm.snapshot().broadcastName, "Kitchen");
    EXPECT_EQ(rig.sm.snapshot().commandsWaiting, 0U);
}

TEST_F(StateMachineTest, SpontaneousLeAudioAndCodecReportsArePassedOn) {
    StateMachineRig rig;
    connect(rig);
    rig.sm.setAudioMode(2);
    const std::string outstanding = describe(rig.sm);

    feed(rig, "LA=05");
    // The fields are hexadecimal: 0A is 10, D8 is 216 and 03E8 is 1000. When the later fields are
    // absent, as in the next line, they are passed on as 0.
    feed(rig, "AC=0A,D8,03E8");
    feed(rig, "AC=07");
    EXPECT_EQ(rig.delivered(), (Lines{"leAudioStateInd 5", "audioCodecInUseInd 10 216 1000",
                                      "audioCodecInUseInd 7 0 0"}));
    EXPECT_EQ(describe(rig.sm), outstanding);
}

TEST_F(StateMachineTest, SpontaneousSettingAndUnhandledReportsChangeNothingWhenConnected) {
    StateMachineRig rig;
    connect(rig);
    rig.sm.setAudioMode(2);
    rig.sent();
    takeLog();
    const std::string outstanding = describe(rig.sm);

    // The AM=00 report arrives while AM=02 is outstanding and must not be taken for its answer,
    // which is an OK or ER. VR=AS9.9 likewise leaves a2dpSink alone, because the version counts
    // only as a reply in the chain.
    for (const char* report : {"AM=00", "BM=07", "LF=00", "BN=Other", "VR=AS9.9",
                               "PL=01,0123456789AB,Name", "AD=0123456789AB"}) {
        SCOPED_TRACE(report);
        feed(rig, report);
        EXPECT_EQ(rig.delivered(), Lines{});
        EXPECT_EQ(rig.sent(), Lines{});
        EXPECT_EQ(describe(rig.sm), outstanding);
        EXPECT_EQ(takeLog(),
                  Lines{"VeskStateMachine: handleMessage " + std::string(report).substr(0, 2)});
    }
    feed(rig, "XY=1");
    EXPECT_EQ(takeLog(), Lines{"VeskStateMachine: handleMessage ~~"});
    EXPECT_EQ(describe(rig.sm), outstanding);
}

// --- Command operations

TEST_F(StateMachineTest, CommandsSendTheirLineAndRecordItWithoutTouchingConfirmedValues) {
    using Pending = std::variant<std::monostate, int, std::string>;
    struct Case {
        const char* name;
        std::function<void(VeskStateMachine&)> call;
        std::string sent;
        Pending pending;
    };
    // The literal is split because a hex escape takes in every hex digit that follows, and the c
    // of "che" is one. The two bytes are a UTF-8 letter, and the name must pass unchanged, so
    // bytes above 7F do not count as control characters.
    const std::string kuche =
        "K\xC3\xBC"
        "che";
    // Indexes are written as two hexadecimal digits, so device 10 becomes 0A. Encryption off takes
    // bit 1 from mode 3 and sends 2. The LED is already on in feature 5 and 05 is sent all the
    // same. A key leaves no pending value, unlike a name.
    const std::vector<Case> cases = {
        {"setAudioMode(2)", [](VeskStateMachine& sm) { sm.setAudioMode(2); }, line("AM=02"), 2},
        {"setAudioMode(0)", [](VeskStateMachine& sm) { sm.setAudioMode(0); }, line("AM=00"), 0},
        {"setPreferLea(true)", [](VeskStateMachine& sm) { sm.setPreferLea(true); }, line("LF=01"),
         1},
        {"setPreferLea(false)", [](VeskStateMachine& sm) { sm.setPreferLea(false); }, line("LF=00"),
         0},
        {"setBroadcastName", [&](VeskStateMachine& sm) { sm.setBroadcastName(kuche); },
         line("BN=" + kuche), kuche},
        {"setBroadcastEncrypt(false)", [](VeskStateMachine& sm) { sm.setBroadcastEncrypt(false); },
         line("BM=02"), 2},
        {"setBroadcastKey", [](VeskStateMachine& sm) { sm.setBroadcastKey("0123456789abcdef"); },
         line("BE=0123456789abcdef"), std::monostate{}},
        {"clearAllPairedDevices", [](VeskStateMachine& sm) { sm.clearAllPairedDevices(); },
         line("CP"), std::monostate{}},
        {"clearIndexedDevice(10)", [](VeskStateMachine& sm) { sm.clearIndexedDevice(10); },
         line("CP=0A"), std::monostate{}},
        {"toggleConnection(0)", [](VeskStateMachine& sm) { sm.toggleConnection(0); }, line("TC=00"),
         std::monostate{}},
        {"toggleConnection(10)", [](VeskStateMachine& sm) { sm.toggleConnection(10); },
         line("TC=0A"), std::monostate{}},
        {"getRecentlyUsedDevices", [](VeskStateMachine& sm) { sm.getRecentlyUsedDevices(); },
         line("FN"), std::monostate{}},
        {"enableLed(true)", [](VeskStateMachine& sm) { sm.enableLed(true); }, line("FT=05"), 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StateMachineRig rig;
        connect(rig);
        takeLog();
        c.call(rig.sm);
        EXPECT_EQ(rig.sent(), Lines{c.sent});
        EXPECT_EQ(rig.delivered(), Lines{}) << "nothing is announced before the reply";
        VeskDongleState expected = connectedState();
        expected.lastCmdHeader = c.sent.substr(3, 2);
        expected.pendingCmdPara = c.pending;
        // Sending the list query empties the collected list at once, so entries already there do
        // not mix with the ones about to arrive.
        if (c.sent == line("FN"))
            expected.pairedDevices.clear();  // refilled by the dongle's FN lines
        EXPECT_EQ(describe(rig.sm), describe(expected));
        Lines log = takeLog();
        if (c.sent.starts_with("BC:BM"))
            EXPECT_EQ(log, Lines{"setBroadcastEncrypt old: 1, new 0"});
        else
            EXPECT_EQ(log, Lines{});
    }
}

TEST_F(StateMachineTest, BroadcastKeyIsSentButNotKept) {
    StateMachineRig rig;
    connect(rig);
    rig.sm.setAudioMode(2);
    rig.sent();
    takeLog();

    rig.sm.setBroadcastKey("s3cret-key");
    EXPECT_EQ(rig.sent(), Lines{line("BE=s3cret-key")});
    VeskDongleState state = rig.sm.snapshot();
    EXPECT_EQ(state.lastCmdHeader, "BE");
    EXPECT_EQ(state.pendingCmdPara, (std::variant<std::monostate, int, std::string>()));
    // AM and BE are both waiting, although lastCmdHeader names only the later. The two OKs below
    // settle them in the order sent: the first confirms audio mode 2 and the second belongs to the
    // key.
    EXPECT_EQ(state.commandsWaiting, 2U);
    // Neither the state text nor the log may contain the key, as both can end up where others read
    // them.
    EXPECT_EQ(describe(state).find("s3cret"), std::string::npos);
    EXPECT_EQ(takeLog(), Lines{});

    feed(rig, "OK");
    feed(rig, "OK");
    VeskDongleState expected = connectedState();
    expected.audioMode = 2;
    EXPECT_EQ(describe(rig.sm), describe(expected));
}

TEST_F(StateMachineTest, CommandsDoNothingUnlessConnected) {
    struct Context {
        const char* name;
        std::function<void(StateMachineRig&)> reach;
        // The chain's next reply and the query it must still lead to.
        const char* nextReply;
        const char* nextQuery;
    };
    const std::vector<Context> contexts = {
        {"no dongle yet", [](StateMachineRig&) {}, nullptr, nullptr},
        {"chain waiting for BN, a BM reply in hand",
         [](StateMachineRig& r) {
             r.sm.interfaceState(true, "ttyACM0");
             // Six replies bring the chain to BN with broadcast mode 3 already known. A broadcast
             // operation could work out a new mode from it, so this shows that the known value is
             // not enough and the connected state is required.
             for (std::size_t i = 0; i < 6; ++i)
                 feed(r, CHAIN[i]);
         },
         "BN=Lumvara", "FN"},
        {"link reset after a connection",
         [](StateMachineRig& r) {
             connect(r);
             r.sm.interfaceState(false, std::nullopt);
         },
         nullptr, nullptr},
        {"reconnected, chain waiting for AM",
         [](StateMachineRig& r) {
             connect(r);
             r.sm.interfaceState(false, std::nullopt);
             r.sm.interfaceState(true, "ttyACM0");
             feed(r, "VR=1.4.2b");
         },
         "AM=01", "ST"},
        {"reconnected, chain waiting for FT",
         [](StateMachineRig& r) {
             connect(r);
             r.sm.interfaceState(false, std::nullopt);
             r.sm.interfaceState(true, "ttyACM0");
             // Ten replies reach FT while the feature value of the previous connection is still
             // stored. Building a new value from that old one would send settings that may belong
             // to another dongle.
             for (std::size_t i = 0; i < 10; ++i)
                 feed(r, CHAIN[i]);
         },
         "FT=05", "AC"},
    };
    for (const Context& context : contexts) {
        SCOPED_TRACE(context.name);
        StateMachineRig rig;
        context.reach(rig);
        rig.sent();
        rig.delivered();
        takeLog();
        // Compared after every operation, so one that sends nothing but records a header is caught
        // too. That would spoil the chain, whose next reply is matched against the outstanding
        // header.
        const std::string before = describe(rig.sm);
        for (const Operation& op : OPERATIONS) {
            SCOPED_TRACE(op.name);
            op.call(rig.sm);
            EXPECT_EQ(rig.sent(), Lines{});
            EXPECT_EQ(describe(rig.sm), before);
            EXPECT_EQ(takeLog(), Lines{});
            EXPECT_EQ(rig.delivered(), Lines{});
        }
        // Only the contexts with a running chain have a next reply. There the chain must continue
        // as if no operation had been called.
        if (context.nextReply) {
            feed(rig, context.nextReply);
            EXPECT_EQ(rig.sent(), Lines{line(context.nextQuery)}) << "the chain goes on";
        }
    }
}

TEST_F(StateMachineTest, BroadcastModeOperationsChangeOnlyTheirOwnBit) {
    struct Case {
        const char* name;
        const char* confirmed;  // the chain's BM reply
        std::function<void(VeskStateMachine&)> call;
        std::optional<int> sentMode;  // nothing when the bit already has the value
        const char* log;
    };
    // The mode has three bits: 1 for encryption, 2 for public and 4 for high quality. Each
    // operation changes its own bit and keeps the other two. Public on from 9, binary 1001, gives
    // 1011, and dropping the top bit leaves 3. When the bit already has the wanted value nothing
    // is sent.
    const std::vector<Case> cases = {
        {"high quality on from 3", "BM=03",
         [](VeskStateMachine& sm) { sm.setBroadcastHighQuality(true); }, 7,
         "setBroadcastHighQuality"},
        {"high quality off from 4", "BM=04",
         [](VeskStateMachine& sm) { sm.setBroadcastHighQuality(false); }, 0,
         "setBroadcastHighQuality"},
        {"high quality off from 3", "BM=03",
         [](VeskStateMachine& sm) { sm.setBroadcastHighQuality(false); }, std::nullopt, nullptr},
        {"public off from 7", "BM=07", [](VeskStateMachine& sm) { sm.setPublicBroadcast(false); },
         5, "setPublicBroadcast"},
        {"public on from 0", "BM=00", [](VeskStateMachine& sm) { sm.setPublicBroadcast(true); }, 2,
         "setPublicBroadcast"},
        {"public on from 2", "BM=02", [](VeskStateMachine& sm) { sm.setPublicBroadcast(true); },
         std::nullopt, nullptr},
        {"encrypt on from 6", "BM=06", [](VeskStateMachine& sm) { sm.setBroadcastEncrypt(true); },
         7, "setBroadcastEncrypt old: 0, new 1"},
        {"encrypt off from 5", "BM=05", [](VeskStateMachine& sm) { sm.setBroadcastEncrypt(false); },
         4, "setBroadcastEncrypt old: 1, new 0"},
        {"encrypt on from 1", "BM=01", [](VeskStateMachine& sm) { sm.setBroadcastEncrypt(true); },
         std::nullopt, nullptr},
        // Bits above 4 are dropped from the new mode.
        {"public on from 9", "BM=09", [](VeskStateMachine& sm) { sm.setPublicBroadcast(true); }, 3,
         "setPublicBroadcast"},
        {"high quality on from 8", "BM=08",
         [](VeskStateMachine& sm) { sm.setBroadcastHighQuality(true); }, 4,
         "setBroadcastHighQuality"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StateMachineRig rig;
        connect(rig, chainWith({c.confirmed}));
        takeLog();
        const std::string before = describe(rig.sm);
        const int confirmed = *rig.sm.snapshot().broadcastMode;

        c.call(rig.sm);
        // An unchanged bit means no line, no log entry and no recorded command. The case's log
        // member is null here and must not be turned into a string, so the loop goes on before
        // reaching that comparison.
        if (!c.sentMode) {
            EXPECT_EQ(rig.sent(), Lines{});
            EXPECT_EQ(takeLog(), Lines{});
            EXPECT_EQ(describe(rig.sm), before);
            continue;
        }
        // Eight bytes are enough for two letters, the equals sign, two digits and the closing
        // zero.
        char payload[8];
        std::snprintf(payload, sizeof payload, "BM=%02X", *c.sentMode);
        EXPECT_EQ(rig.sent(), Lines{line(payload)});
        EXPECT_EQ(takeLog(), Lines{c.log});
        VeskDongleState state = rig.sm.snapshot();
        EXPECT_EQ(state.lastCmdHeader, "BM");
        EXPECT_EQ(state.pendingCmdPara,
                  (std::variant<std::monostate, int, std::string>(*c.sentMode)));
        EXPECT_EQ(state.broadcastMode, confirmed) << "confirmed only by the OK";

        feed(rig, "OK");
        EXPECT_EQ(rig.sm.snapshot().broadcastMode, *c.sentMode);
        EXPECT_EQ(rig.delivered(), Lines{});
    }
}

TEST_F(StateMachineTest, BroadcastModeOperationsCompareWithTheModeSentLast) {
    StateMachineRig rig;
    connect(rig, chainWith({"BM=00"}));
    takeLog();

    rig.sm.setPublicBroadcast(true);
    EXPECT_EQ(rig.sent(), Lines{line("BM=02")});
    rig.sm.setPublicBroadcast(true);  // before the dongle answers: on its way already
    EXPECT_EQ(rig.sent(), Lines{});
    // The comparison is with the 2 on its way and not with the confirmed 0. Against the confirmed
    // value this call would look like no change, nothing would be sent, and the dongle would end
    // up public against the last wish.
    rig.sm.setPublicBroadcast(false);
    EXPECT_EQ(rig.sent(), Lines{line("BM=00")});
    EXPECT_EQ(takeLog(), (Lines{"setPublicBroadcast", "setPublicBroadcast"}));

    // Each OK confirms the value its own command carried, oldest first: 2 and then 0. Taking the
    // latest pending value for both would show 0 too early.
    feed(rig, "OK");
    EXPECT_EQ(rig.sm.snapshot().broadcastMode, 2);
    feed(rig, "OK");
    EXPECT_EQ(rig.sm.snapshot().broadcastMode, 0);
    EXPECT_EQ(rig.delivered(), Lines{});
}

// --- Changes made faster than the dongle answers

std::string answerText(const CommandAnswer& answer) {
    // Turns an answer into short text that can be compared as a list. The error code has a meaning
    // only for a refusal, so ER=02 becomes "refused 2" and the other kinds print none.
    switch (answer.kind) {
        case CommandAnswer::Kind::Accepted:
            return "accepted";
        case CommandAnswer::Kind::Unchanged:
            return "unchanged";
        case CommandAnswer::Kind::Refused:
            return "refused " + std::to_string(answer.errorCode);
        case CommandAnswer::Kind::NoAnswer:
            return "no answer";
        case CommandAnswer::Kind::NotSent:
            return "not sent";
    }
    return "?";
}

// Sends one change through sendAnswered; its answer is noted in `answers`.
void sendNoted(StateMachineRig& rig, const std::function<void(VeskCommands&)>& change,
               Lines& answers) {
    // The callback keeps a reference to answers, which must therefore live until every command
    // sent this way has been settled. The tests call delivered(), which runs the GUI queue, before
    // they look at the list.
    rig.sm.sendAnswered(change,
                        [&answers](const CommandAnswer& a) { answers.push_back(answerText(a)); });
}

// Two changes to one setting before the dongle answers the first: the second
// builds on the first, each answer settles the command it answers, and what
// is shown in the end is what the dongle has.
TEST_F(StateMachineTest, TwoChangesToOneSettingBeforeTheFirstAnswer) {
    struct Setting {
        const char* name;
        const char* chainReply;
        std::function<void(VeskCommands&)> first, second;
        Lines wire;  // the two lines sent
        std::function<std::optional<int>(const VeskDongleState&)> confirmed;
        int before, afterFirst, afterSecond;
        std::function<Lines(int)> announce;
    };
    // Splits a feature value in the order in which the flags are announced: bit 1 is the LED, bit
    // 2 aptX Lossless and bit 4 the GATT client. The value 6 gives 0, 1, 1.
    const auto features = [](int f) {
        return Lines{"ledEnabledInd " + std::to_string(f & 1),
                     "aptxLosslessEnabledInd " + std::to_string((f & 2) ? 1 : 0),
                     "gattClientEnabledInd " + std::to_string((f & 4) ? 1 : 0)};
    };
    // Encryption on makes 7 of mode 6, and high quality off makes 3 of that 7. Built on the
    // confirmed 6, the second line would be 2 and would switch encryption off again. The features
    // go from 5 to 4 to 6 in the same way, while an audio mode replaces the one before it.
    const std::vector<Setting> settings = {
        {"broadcast mode: encrypt on, then high quality off",
         "BM=06",
         [](VeskCommands& c) { c.setBroadcastEncrypt(true); },
         [](VeskCommands& c) { c.setBroadcastHighQuality(false); },
         {line("BM=07"), line("BM=03")},
         [](const VeskDongleState& s) { return s.broadcastMode; },
         6,
         7,
         3,
         [](int m) { return Lines{"broadcastModeInd " + std::to_string(m)}; }},
        {"features: LED off, then aptX Lossless on",
         "FT=05",
         [](VeskCommands& c) { c.enableLed(false); },
         [](VeskCommands& c) { c.enableAptxLossless(true); },
         {line("FT=04"), line("FT=06")},
         [](const VeskDongleState& s) { return s.feature; },
         5,
         4,
         6,
         features},
        {"audio mode: broadcast, then high quality",
         "AM=01",
         [](VeskCommands& c) { c.setAudioMode(2); },
         [](VeskCommands& c) { c.setAudioMode(0); },
         {line("AM=02"), line("AM=00")},
         [](const VeskDongleState& s) { return s.audioMode; },
         1,
         2,
         0,
         [](int m) { return Lines{"audioModeInd " + std::to_string(m)}; }},
    };
    struct Interleaving {
        const char* name;
        const char* firstAnswer;
        const char* secondAnswer;
    };
    const Interleaving interleavings[] = {
        {"both taken", "OK", "OK"},
        {"the first refused", "ER=01", "OK"},
        {"the second refused", "OK", "ER=02"},
        {"both refused", "ER=01", "ER=01"},
    };
    for (const Setting& setting : settings) {
        for (const Interleaving& order : interleavings) {
            SCOPED_TRACE(std::string(setting.name) + ", " + order.name);
            StateMachineRig rig;
            connect(rig, chainWith({setting.chainReply}));
            Lines answers;
            sendNoted(rig, setting.first, answers);
            sendNoted(rig, setting.second, answers);
            EXPECT_EQ(rig.sent(), setting.wire);

            feed(rig, order.firstAnswer);
            // Even a refusal of the first is not announced yet, because a newer value of the same
            // setting is still open. Showing the old value now would make the control jump back
            // and then forward.
            EXPECT_EQ(rig.delivered(), Lines{}) << "the second change still decides";
            feed(rig, order.secondAnswer);

            // Comparing with a std::string compares the text; two plain character pointers would
            // be compared by address.
            const bool firstOk = order.firstAnswer == std::string("OK");
            const bool secondOk = order.secondAnswer == std::string("OK");
            // Each command carries the whole value, so an accepted second one decides alone, even
            // after the first was refused: mode 3 then includes the encryption bit that the
            // refused 7 asked for. If only the first was taken its value stands, and if neither
            // was, the chain's.
            const int now =
                secondOk ? setting.afterSecond : (firstOk ? setting.afterFirst : setting.before);
            EXPECT_EQ(setting.confirmed(rig.sm.snapshot()), now);
            // Shown as sent unless a refusal left it wrong: then as the dongle has it.
            EXPECT_EQ(rig.delivered(), firstOk && secondOk ? Lines{} : setting.announce(now));
            EXPECT_EQ(answers, (Lines{firstOk ? "accepted" : "refused 1",
                                      secondOk                                     ? "accepted"
                                      : order.secondAnswer == std::string("ER=02") ? "refused 2"
                                                                                   : "refused 1"}));
            EXPECT_EQ(rig.sm.snapshot().commandsWaiting, 0U);
        }
    }
}

TEST_F(StateMachineTest, EachAnswerReachesTheCallerOfItsCommand) {
    StateMachineRig rig;
    connect(rig);  // broadcast mode 3, feature 5
    Lines answers;
    // Encryption is already on in mode 3, so this change sends no line and has no reply to wait
    // for. Its caller is still answered, or it would wait for good.
    sendNoted(
        rig, [](VeskCommands& c) { c.setBroadcastEncrypt(true); }, answers);
    sendNoted(
        rig, [](VeskCommands& c) { c.setBroadcastName("Kitchen"); }, answers);
    sendNoted(
        rig, [](VeskCommands& c) { c.setBroadcastKey("0000"); }, answers);
    EXPECT_EQ(rig.sent(), (Lines{line("BN=Kitchen"), line("BE=0000")}));
    rig.delivered();
    EXPECT_EQ(answers, Lines{"unchanged"}) << "encryption is on already";

    // Answers go to the commands in the order sent: ER belongs to BN and puts the old name back,
    // while OK belongs to BE. The unchanged request takes no place in this order, otherwise every
    // later answer would go to the wrong caller.
    feed(rig, "ER=01");
    feed(rig, "OK");
    EXPECT_EQ(rig.delivered(), Lines{"broadcastNameInd Lumvara"});
    EXPECT_EQ(answers, (Lines{"unchanged", "refused 1", "accepted"}));

    // A list query waits for its list, not for an OK: the OK is the LED's.
    sendNoted(
        rig, [](VeskCommands& c) { c.enableLed(false); }, answers);
    feed(rig, "ST=04");  // the refresh
    // FT was sent before the refresh's FN, so the OK confirms feature 4, which is 5 without the
    // LED bit. FN=00 then ends the list query, and no command is left waiting.
    feed(rig, "OK");
    feed(rig, "FN=00");
    rig.delivered();
    EXPECT_EQ(answers, (Lines{"unchanged", "refused 1", "accepted", "accepted"}));
    EXPECT_EQ(rig.sm.snapshot().feature, 4);
    EXPECT_EQ(rig.sm.snapshot().commandsWaiting, 0U);

    StateMachineRig unplugged;
    Lines unsent;
    sendNoted(
        unplugged, [](VeskCommands& c) { c.setAudioMode(2); }, unsent);
    unplugged.delivered();
    EXPECT_EQ(unsent, Lines{"not sent"});
}

TEST_F(StateMachineTest, ACommandLeftUnansweredIsGivenUpAndShownAsTheDongleHasIt) {
    StateMachineRig rig;
    connect(rig);
    Lines answers;
    // Taken before the first command is sent. Its limit, seen from here, can therefore lie
    // slightly past ANSWER_TIMEOUT, and the comparison below allows a millisecond for that.
    const auto start = std::chrono::steady_clock::now();
    sendNoted(
        rig, [](VeskCommands& c) { c.setBroadcastHighQuality(true); }, answers);
    sendNoted(
        rig, [](VeskCommands& c) { c.setPreferLea(false); }, answers);
    takeLog();
    const auto left = rig.sm.replyWaitLeft(start);
    ASSERT_TRUE(left);
    EXPECT_LE(*left, VeskStateMachine::ANSWER_TIMEOUT + std::chrono::milliseconds(1));

    // The extra second also covers the second command, which was sent a little later, so one call
    // gives up both. It is called for this effect and does not throw, so the link stays open. The
    // confirmed values are announced again, as after a refusal.
    rig.sm.replyWaitLeft(start + VeskStateMachine::ANSWER_TIMEOUT + std::chrono::seconds(1));
    EXPECT_EQ(rig.delivered(), (Lines{"broadcastModeInd 3", "preferLeaInd 1"}));
    EXPECT_EQ(answers, (Lines{"no answer", "no answer"}));
    EXPECT_EQ(takeLog(),
              (Lines{"VeskStateMachine: no answer to BM", "VeskStateMachine: no answer to LF"}));
    EXPECT_EQ(rig.sm.replyWaitLeft(start), std::nullopt);

    // An answer that comes too late settles nothing.
    feed(rig, "OK");
    EXPECT_EQ(rig.sm.snapshot().broadcastMode, 3);

    // A reset answers what still waits: the dongle is gone.
    sendNoted(
        rig, [](VeskCommands& c) { c.setAudioMode(2); }, answers);
    rig.sm.interfaceState(false, std::nullopt);
    rig.delivered();
    EXPECT_EQ(answers.back(), "no answer");
    EXPECT_EQ(rig.sm.snapshot().commandsWaiting, 0U);
}

TEST_F(StateMachineTest, FeatureOperationsSetTheirOwnBitAndSendEveryTime) {
    struct Case {
        const char* name;
        const char* confirmed;  // the chain's FT reply
        std::function<void(VeskStateMachine&)> call;
        int sentFeature;
    };
    // A feature operation sends even when its bit already has the value: LED on from 1 sends 1
    // again, unlike the broadcast mode. Only three bits are kept: 14 is binary 1110, the LED makes
    // it 1111, and the low three bits give 7. From 8, aptX Lossless on gives 2.
    const std::vector<Case> cases = {
        {"LED on from 14", "FT=14", [](VeskStateMachine& sm) { sm.enableLed(true); }, 7},
        {"LED on from 1", "FT=01", [](VeskStateMachine& sm) { sm.enableLed(true); }, 1},
        {"LED off from 7", "FT=07", [](VeskStateMachine& sm) { sm.enableLed(false); }, 6},
        {"aptX Lossless off from 7", "FT=07",
         [](VeskStateMachine& sm) { sm.enableAptxLossless(false); }, 5},
        {"aptX Lossless on from 5", "FT=05",
         [](VeskStateMachine& sm) { sm.enableAptxLossless(true); }, 7},
        {"aptX Lossless on from 8", "FT=08",
         [](VeskStateMachine& sm) { sm.enableAptxLossless(true); }, 2},
        {"GATT client on from 1", "FT=01", [](VeskStateMachine& sm) { sm.enableGattClient(true); },
         5},
        {"GATT client on from 4", "FT=04", [](VeskStateMachine& sm) { sm.enableGattClient(true); },
         4},
        {"GATT client off from 7", "FT=07",
         [](VeskStateMachine& sm) { sm.enableGattClient(false); }, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StateMachineRig rig;
        connect(rig, chainWith({c.confirmed}));
        const int confirmed = *rig.sm.snapshot().feature;

        c.call(rig.sm);
        char payload[8];
        std::snprintf(payload, sizeof payload, "FT=%02X", c.sentFeature);
        EXPECT_EQ(rig.sent(), Lines{line(payload)});
        VeskDongleState state = rig.sm.snapshot();
        EXPECT_EQ(state.lastCmdHeader, "FT");
        EXPECT_EQ(state.pendingCmdPara,
                  (std::variant<std::monostate, int, std::string>(c.sentFeature)));
        EXPECT_EQ(state.feature, confirmed) << "confirmed only by the OK";

        feed(rig, "OK");
        EXPECT_EQ(rig.sm.snapshot().feature, c.sentFeature);
        EXPECT_EQ(rig.delivered(), Lines{});
    }
}

// --- Threads

// Meant for ThreadSanitizer: the link thread feeds replies and reports while
// the GUI thread sends commands, reads the state and runs the GUI queue.
TEST_F(StateMachineTest, LinkAndGuiThreadsShareTheStateMachine) {
    StateMachineRig rig;
    // The lines are parsed ahead on this thread, so the link thread spends its time inside the
    // state machine, where the two threads meet. The messages are owned here and handled again in
    // every round, so they must outlive that thread.
    std::vector<std::unique_ptr<VeskMessage>> chain;
    for (const std::string& reply : CHAIN)
        chain.push_back(VeskParser().run(reply));
    std::vector<std::unique_ptr<VeskMessage>> reports;
    // Mixes answers, reports and short device lists, so that they meet whatever commands the other
    // thread has sent. The ER is harmless only because reports are fed after the whole chain:
    // during the chain it would throw, and an exception that leaves a thread function ends the
    // program.
    for (const char* report : {"OK", "ST=04", "FN=00,0123456789AB,Phone", "FN=01", "ER=01", "OK",
                               "FT=03", "LA=03", "AC=06,C4,0258", "ST=06", "FN=00", "OK"})
        reports.push_back(VeskParser().run(report));

    // Atomic because one thread writes it while the other reads it; a plain bool would itself be a
    // data race and be reported as one.
    std::atomic<bool> linkDone = false;
    std::thread linkThread([&] {
        for (int round = 0; round < 40; ++round) {
            rig.sm.interfaceState(true, "ttyACM0");
            for (const auto& reply : chain)
                rig.sm.handleMessage(*reply);
            for (int i = 0; i < 20; ++i) {
                for (const auto& report : reports)
                    rig.sm.handleMessage(*report);
            }
            rig.sm.interfaceState(false, std::nullopt);
        }
        linkDone = true;
    });

    int commandRounds = 0;
    // Runs until the link thread is done and at least 100 rounds have passed, so neither a fast
    // nor a slow link thread leaves this side with too little to do.
    while (!linkDone || commandRounds < 100) {
        for (const Operation& op : OPERATIONS)
            op.call(rig.sm);
        // Alternates between on and off, so that the broadcast mode keeps changing and commands
        // keep being sent; a call with the same value each time would soon have nothing to send.
        rig.sm.setPublicBroadcast(commandRounds % 2 == 0);
        (void)rig.sm.getSourceState();
        (void)rig.sm.snapshot();
        rig.gui.runAll();
        // The results are thrown away, since their order depends on how the threads meet. Taking
        // them keeps the lists from growing and exercises the fakes from this thread as well.
        rig.link->takeSent();
        rig.observer.take();
        ++commandRounds;
    }
    // Joined before the last check, because the final state is certain only after the link
    // thread's last call, the reset to INIT. The thread also uses local variables by reference and
    // must end before they do.
    linkThread.join();
    rig.gui.runAll();
    EXPECT_EQ(rig.sm.snapshot().state, INIT);
}

}  // namespace

}  // namespace lumvara
