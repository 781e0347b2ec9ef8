// The real link and state machine against the dongle emulator over a real
// pseudo-terminal, with the link's own timing: the query chain, commands and
// their replies, faults on the line, the dongle going and coming back, and a
// second copy finding the port taken.

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "link/VeskInterface.hpp"
#include "link/VeskStateMachine.hpp"
#include "tests/support/Eventually.hpp"
#include "tests/support/LogCapture.hpp"
#include "tests/support/TemporaryDirectory.hpp"
#include "tools/emu/DongleEmulator.hpp"

namespace lumvara {

using namespace std::chrono_literals;

namespace {

// Records the reports as text; they run on the link thread here, since the
// poster runs them at once.
class RecordingObserver : public VeskStateMachineDelegate {
  public:
    void deviceDetected(bool flag, const std::optional<std::string>& port,
                        const std::optional<std::string>& version) override {
        // A missing port or version is shown as "-", so the recorded text keeps its two places and
        // a test can compare the whole string.
        record(flag ? "deviceDetected true " + port.value_or("-") + " " + version.value_or("-")
                    : "deviceDetected false");
    }
    void audioModeInd(int mode) override { record("audioModeInd " + std::to_string(mode)); }
    void broadcastNameInd(const std::string& name) override { record("broadcastNameInd " + name); }
    // Only the number of devices is kept: the tests tell one fetch of the list from two by
    // counting equal reports, not by names.
    void pairedDevicesUpdateInd(const std::vector<std::string>& devices) override {
        record("pairedDevicesUpdateInd " + std::to_string(devices.size()));
    }
    void audioCodecInUseInd(int codec, int rssi, int rate) override {
        record("audioCodecInUseInd " + std::to_string(codec) + " " + std::to_string(rssi) + " " +
               std::to_string(rate));
    }
    void leAudioStateInd(int state) override { record("leAudioStateInd " + std::to_string(state)); }

    // Counts exact matches over the whole run, the first query chain included. A test that waits
    // for a repeat after connect() therefore waits for 2, not for 1. The lock is needed because
    // the test thread polls while the link thread may be adding an event.
    std::size_t count(const std::string& event) {
        std::lock_guard guard(lock);
        return static_cast<std::size_t>(std::count(events.begin(), events.end(), event));
    }
    // For reports whose tail does not matter: the prefix "deviceDetected true" matches whatever
    // port and version follow.
    std::size_t countStartingWith(const std::string& prefix) {
        std::lock_guard guard(lock);
        return static_cast<std::size_t>(
            std::count_if(events.begin(), events.end(),
                          [&](const std::string& e) { return e.starts_with(prefix); }));
    }

  private:
    void record(std::string event) {
        std::lock_guard guard(lock);
        events.push_back(std::move(event));
    }
    std::mutex lock;
    std::vector<std::string> events;
};

// The emulator runs from construction on, but the link starts only with startLink() or connect().
// Members are built in the order they are declared and destroyed in reverse, and both the
// constructor and the destructor rely on that order.
class DongleOverPty : public ::testing::Test {
  protected:
    // optionsWithLink() already reads the scratch directory here, which works because that member
    // is declared, and so built, before the emulator.
    DongleOverPty() : emulator(optionsWithLink()) { emulator.start(); }
    // The stop alone ends the link's wait on the port.
    ~DongleOverPty() override {
        // The thread runs inside the state machine, so it must have ended before the members are
        // destroyed. joinable() is false if the link was never started, and joining then would
        // throw.
        loop.request_stop();
        if (loop.joinable()) loop.join();
    }

    EmulatorOptions optionsWithLink() {
        EmulatorOptions options;
        options.linkPath = linkName();
        return options;
    }

    // The emulator's port is handed to the system facility as its extra port, so the link finds it
    // through the same listing as real ports. The poster calls the work directly, which leaves no
    // queue between a report and the observer.
    void startLink() {
        auto makeLink = [this](VeskInterfaceDelegate& observer) {
            return std::make_unique<VeskInterface>(observer,
                                                   makeSystemSerialFacility(emulator.portPath()));
        };
        dongle = std::make_unique<VeskStateMachine>(
            observer, [](std::function<void()> work) { work(); }, makeLink);
        // Started last: the thread uses the state machine from its first step, so the pointer must
        // be set before.
        loop = std::jthread([this](std::stop_token stop) { dongle->run(stop); });
    }
    bool connected() { return dongle->snapshot().state == VeskStateMachine::CONNECTED; }
    // Returns once the state is CONNECTED, which comes after the device was reported and the
    // queries were answered. The 8 s are an upper limit, not a fixed pause.
    void connect() {
        startLink();
        ASSERT_TRUE(eventually([&] { return connected(); }, 8000ms));
    }
    // The reports and log lines are expected to name the port by this link, not by the
    // pseudo-terminal behind it, whose number can differ from run to run.
    std::string linkName() const { return (scratch.path / "qnv208").string(); }

    // First, so that it goes last: the emulator's own thread keeps changing
    // the link inside until the emulator is gone.
    TemporaryDirectory scratch;
    // Declared before the emulator and the link, so it captures what they log from their start
    // until they are gone.
    LogCapture log;
    RecordingObserver observer;
    DongleEmulator emulator;
    std::unique_ptr<VeskStateMachine> dongle;
    std::jthread loop;
};

TEST_F(DongleOverPty, TheQueryChainReachesConnected) {
    connect();

    // The bare line end that comes first on every open.
    std::vector<std::string> chain{"",      "BC:VR", "BC:AM", "BC:ST", "BC:LA", "BC:LF",
                                   "BC:BM", "BC:BN", "BC:FN", "BC:FT", "BC:AC"};
    // The whole list is compared, so an additional, missing or reordered query fails the test, not
    // only a wrong one.
    EXPECT_EQ(emulator.receivedLines(), chain);
    EXPECT_EQ(observer.count("deviceDetected true " + linkName() + " 1.4.2b"), 1u);
    EXPECT_EQ(observer.count("pairedDevicesUpdateInd 3"), 1u);
    EXPECT_EQ(observer.count("audioCodecInUseInd 6 196 600"), 1u);
    VeskDongleState state = dongle->snapshot();
    EXPECT_EQ(state.broadcastName, "Lumvara Cast");
    EXPECT_EQ(state.feature, 5);
    // With the last query answered, no command may be left waiting for its reply.
    EXPECT_FALSE(state.lastCmdHeader);
}

TEST_F(DongleOverPty, ACommandIsConfirmedByTheDonglesOk) {
    connect();

    dongle->setAudioMode(1);

    EXPECT_TRUE(emulator.waitForReceived("BC:AM=01", 2000ms));
    // Both conditions are read from one snapshot: the mode must be the new one and the command no
    // longer pending at the same moment. The mode 1 went out as two digits, "01".
    EXPECT_TRUE(eventually([&] {
        auto state = dongle->snapshot();
        return state.audioMode == 1 && !state.lastCmdHeader;
    }));
}

TEST_F(DongleOverPty, ARejectedNameBringsTheConfirmedOneBack) {
    connect();

    dongle->setBroadcastName(std::string(31, 'n'));  // one byte more than the dongle takes

    // The first of the two reports is the query chain's answer; the second can only follow the
    // rejected name. The observer is thus told the old name again although the dongle's name never
    // changed.
    EXPECT_TRUE(eventually([&] { return observer.count("broadcastNameInd Lumvara Cast") == 2; }));
    EXPECT_EQ(dongle->snapshot().broadcastName, "Lumvara Cast");
}

TEST_F(DongleOverPty, TheBroadcastKeyReachesTheDongleButNotTheLog) {
    connect();

    dongle->setBroadcastKey("s3cret-key");

    EXPECT_TRUE(emulator.waitForReceived("BC:BE=s3cret-key", 2000ms));
    // Waiting for the reply first means that the log searched below covers the whole exchange, not
    // just the sending.
    EXPECT_TRUE(eventually([&] { return !dongle->snapshot().lastCmdHeader; }));
    EXPECT_TRUE(log.contains("VeskInterface: send BC:BE"));
    EXPECT_FALSE(log.mentions("s3cret"));
}

TEST_F(DongleOverPty, SpontaneousReportsArePassedOn) {
    connect();

    emulator.command("la 3");
    emulator.command("st 6");  // streaming: the device list is fetched again

    EXPECT_TRUE(eventually([&] { return observer.count("leAudioStateInd 3") == 1; }));
    // One report came from the query chain, so the second shows that state 6 made the link ask for
    // the devices again.
    EXPECT_TRUE(eventually([&] { return observer.count("pairedDevicesUpdateInd 3") == 2; }));
    EXPECT_EQ(dongle->snapshot().sourceState, 6);
}

TEST_F(DongleOverPty, ALineThatYieldsNothingReconnectsAboutTwoSecondsLater) {
    connect();
    auto before = std::chrono::steady_clock::now();

    emulator.command("crlf");

    ASSERT_TRUE(eventually(
        [&] { return observer.count("deviceDetected true " + linkName() + " 1.4.2b") == 2; },
        8000ms));
    auto elapsed = std::chrono::steady_clock::now() - before;
    // The lower bound tells this case from a decoding error, where the link resets within a
    // second; the upper one leaves room for the discovery and the first answers after the pause.
    EXPECT_GT(elapsed, 1500ms);
    EXPECT_LT(elapsed, 5000ms);
    EXPECT_TRUE(log.contains("VeskInterface: close port"));
    EXPECT_TRUE(eventually([&] { return connected(); }, 8000ms));
}

TEST_F(DongleOverPty, ADecodingErrorResetsAtOnceAndReconnects) {
    connect();
    auto before = std::chrono::steady_clock::now();

    emulator.command("malformed");

    // The reset is timed by the report of the loss, not by the reconnection, which takes longer
    // and is awaited separately below.
    ASSERT_TRUE(eventually([&] { return observer.count("deviceDetected false") >= 1; }, 3000ms));
    EXPECT_LT(std::chrono::steady_clock::now() - before, 1000ms);
    EXPECT_TRUE(
        eventually([&] { return observer.countStartingWith("deviceDetected true") == 2; }, 8000ms));
}

TEST_F(DongleOverPty, UnpluggedAndPluggedInAgainTheDongleKeepsItsSettings) {
    connect();
    dongle->setAudioMode(2);
    ASSERT_TRUE(eventually([&] { return dongle->snapshot().audioMode == 2; }));

    emulator.command("unplug");
    ASSERT_TRUE(eventually([&] { return observer.count("deviceDetected false") >= 2; }, 5000ms));
    // Still the single report from connect(): nothing may be detected while the dongle is
    // unplugged.
    EXPECT_EQ(observer.countStartingWith("deviceDetected true"), 1u);

    emulator.command("replug");
    ASSERT_TRUE(
        eventually([&] { return observer.countStartingWith("deviceDetected true") == 2; }, 5000ms));
    EXPECT_TRUE(eventually([&] { return connected(); }));
    EXPECT_EQ(observer.count("audioModeInd 2"), 1u);  // the second chain's answer
}

// A dongle that stops reading makes a write fail part-way; the half line it
// then holds must not swallow the first line after the reset.
TEST_F(DongleOverPty, AHalfWrittenLineDoesNotSwallowTheQueryAfterTheReset) {
    // The names sent below are all 11 bytes long: "N", six digits from 100000 to 199999, and
    // "abcd". Each differs from the one before, so no two commands are alike, and the loop ends as
    // soon as the loss is reported.
    connect();
    emulator.command("stall on");
    ASSERT_TRUE(emulator.waitUntilIdle(2000ms));

    // Until the link resets: names are sent while it is connected only.
    for (int i = 0; i < 100'000 && observer.count("deviceDetected false") == 0; ++i)
        dongle->setBroadcastName("N" + std::to_string(100'000 + i) + "abcd");
    // Makes sure the reset came from a refused write and not from some other fault, or the rest
    // would prove nothing about half lines.
    ASSERT_TRUE(log.mentions("the dongle is not reading"));
    // The dongle must read again before the reconnection, or the new query chain would get no
    // answers.
    emulator.command("stall off");

    ASSERT_TRUE(eventually(
        [&] { return observer.countStartingWith("deviceDetected true") == 2 && connected(); },
        20'000ms));
    // Had the half line swallowed the query, the stored name would hold something like
    // "N100123BC:VR". The search for "BC:" would find that.
    const std::string stored = emulator.settings().broadcastName;
    EXPECT_EQ(stored.find("BC:"), std::string::npos) << stored;
    const auto lines = emulator.receivedLines();
    // One version query belongs to the first connection and at least one to the second, each
    // received as a line of its own.
    EXPECT_GE(std::count(lines.begin(), lines.end(), "BC:VR"), 2);
    EXPECT_EQ(dongle->snapshot().broadcastName, stored);
}

TEST_F(DongleOverPty, ASecondCopyFindsThePortInUseAndLeavesItAlone) {
    connect();
    // Only the report under test is overridden; the delegate's other reports have default bodies,
    // so this observer ignores them.
    struct BusyObserver : VeskInterfaceDelegate {
        void portInUse(const std::string& port) override { busy.push_back(port); }
        std::vector<std::string> busy;
    } other;
    VeskInterface second(other, makeSystemSerialFacility(emulator.portPath()));

    // Called directly on the test thread, without run(), so exactly one attempt is made and its
    // result can be checked at once.
    EXPECT_FALSE(second.monitor_port());

    EXPECT_EQ(other.busy, std::vector<std::string>{linkName()});
    EXPECT_TRUE(log.contains("monitor_port: " + linkName() + " is in use by another program"));
    // The first link must still work after the second one's attempt: its command has to reach the
    // dongle and the state has to stay connected.
    dongle->setAudioMode(1);
    EXPECT_TRUE(emulator.waitForReceived("BC:AM=01", 2000ms));
    EXPECT_TRUE(connected());
}

}  // namespace

}  // namespace lumvara
