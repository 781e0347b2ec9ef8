// The serial link against an in-memory facility: discovery, opening, ports
// held by another program, the read loop's reactions to good and bad lines,
// resets, sending, the observer's reply time and stopping.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "link/ScanLog.hpp"
#include "link/VeskInterface.hpp"
#include "protocol/VeskMessages.hpp"
#include "tests/link/FakeSerial.hpp"
#include "tests/support/Eventually.hpp"
#include "tests/support/LogCapture.hpp"

namespace lumvara {

using namespace std::chrono_literals;

namespace {

// Records the link's calls as text, e.g. "interfaceState true ttyACM0",
// "handleMessage BN Hello" or "portInUse ttyACM0".
class RecordingObserver : public VeskInterfaceDelegate {
  public:
    // Throws before anything is stored, so with throwOnReset set a reset leaves no trace in
    // events() or threadsThatReset(). Otherwise a reset stores its thread first and its event
    // second, so whoever sees the event also finds the thread.
    void interfaceState(bool enabled, const std::optional<std::string>& port) override {
        if (!enabled && throwOnReset) throw 42;  // not even a std::exception
        if (!enabled) {
            // The inner block frees the lock before record() takes it again; std::mutex is not
            // recursive, so holding it across that call would hang.
            std::lock_guard guard(lock);
            resetThreads.push_back(std::this_thread::get_id());
        }
        record(std::string("interfaceState ") + (enabled ? "true " : "false ") +
               port.value_or("-"));
        // Calls back into the link from within its own callback, with the observer's lock free and
        // the open already recorded.
        if (enabled && queryOnOpen) queryOnOpen->sendMsg(VeskMsgVr(true));
    }
    void portInUse(const std::string& port) override { record("portInUse " + port); }
    void portNotPermitted(const std::string& path) override { record("portNotPermitted " + path); }
    // The time passed in is ignored: the answer is whatever waitForReply() last set. An overdue
    // reply shows as an exception and not as a value, and nullopt means that no reply is awaited.
    std::optional<std::chrono::milliseconds> replyWaitLeft(
        std::chrono::steady_clock::time_point) override {
        std::lock_guard guard(lock);
        if (replyOverdue) throw std::runtime_error("no reply to BC:VR within 2 s");
        return replyWait;
    }
    // With `overdue` true the value of `left` has no effect, since replyWaitLeft throws before it
    // would return it. Both are set under one lock, so the link thread sees them change together.
    void waitForReply(std::optional<std::chrono::milliseconds> left, bool overdue = false) {
        std::lock_guard guard(lock);
        replyWait = left;
        replyOverdue = overdue;
    }
    std::vector<std::thread::id> threadsThatReset() {
        std::lock_guard guard(lock);
        return resetThreads;
    }
    // The throw comes before record(), so the message that makes the observer fail does not appear
    // in events(). A BN message has its name read without a check, so the BN lines fed in by the
    // tests must decode to one that has a name.
    void handleMessage(const VeskMessage& message) override {
        std::string entry = "handleMessage " + message.header;
        if (auto bn = message.as<VeskMsgBn>()) entry += " " + *bn->name;
        if (message.header == throwOn) throw std::runtime_error("observer failed");
        record(entry);
    }
    std::vector<std::string> events() {
        std::lock_guard guard(lock);
        return recorded;
    }
    std::size_t count(const std::string& event) {
        auto all = events();
        return static_cast<std::size_t>(std::count(all.begin(), all.end(), event));
    }
    // The 14 characters cut off are "handleMessage" (13) and the space after it: "handleMessage BN
    // Hello" becomes "BN Hello".
    std::vector<std::string> messages() {
        std::vector<std::string> handled;
        for (const std::string& event : events()) {
            if (event.starts_with("handleMessage")) handled.push_back(event.substr(14));
        }
        return handled;
    }

    // The header at which handleMessage throws; the default matches none of the headers the tests
    // feed in. Like queryOnOpen and throwOnReset it is read without the lock, so set it before the
    // loop starts.
    std::string throwOn = "--";
    // Set before the loop starts: asks for the version on every open, as the
    // state machine does.
    VeskLink* queryOnOpen = nullptr;
    bool throwOnReset = false;

  private:
    void record(std::string event) {
        std::lock_guard guard(lock);
        recorded.push_back(std::move(event));
    }
    // Guards the recorded events, the reset threads and the reply settings, which the link thread
    // and the test thread both touch.
    std::mutex lock;
    std::vector<std::string> recorded;
    std::optional<std::chrono::milliseconds> replyWait;
    bool replyOverdue = false;
    std::vector<std::thread::id> resetThreads;
};

constexpr VeskLinkTiming FAST_TIMING{VeskReadPacing::WaitOnPort, 20ms, 200ms, 50ms, 10ms, 20ms};
// Waits on the port that no test sits out: whatever happens during one came
// from an interruption.
constexpr VeskLinkTiming LONG_WAITS{VeskReadPacing::WaitOnPort, 20ms, 20s, 20s, 10ms, 20ms};

// Runs a VeskInterface on a FakeFacility, either pass by pass from the test's own thread through
// monitor_port() or on a thread of its own through startLoop(). The member order matters: members
// go in reverse order, so the loop goes before the link, and the link before the observer it
// refers to.
class VeskInterfaceTest : public ::testing::Test {
  protected:
    VeskInterfaceTest() { useTiming(FAST_TIMING); }
    // Joins the link thread while the members it uses are still alive, also when an ASSERT has
    // ended the test early.
    ~VeskInterfaceTest() override { stopLoop(); }

    // A new link (and facility) with `timing`; before the loop starts.
    void useTiming(VeskLinkTiming timing) {
        // The link takes over the facility, and the raw pointer is kept to steer it. A second call
        // replaces both, so ports, faults or pointers taken from the earlier pair are lost: call
        // this before setPorts() or link.get().
        auto owned = std::make_unique<FakeFacility>();
        facility = owned.get();
        link = std::make_unique<VeskInterface>(observer, std::move(owned), timing);
    }
    void startLoop() {
        loop = std::jthread([this](std::stop_token stop) {
            link->run(stop);
            // Set after run() has returned, so a test can see the loop's end without joining the
            // thread.
            finished = true;
        });
    }
    void stopLoop() {
        // Makes a second call harmless: many tests stop the loop themselves to get steady counts,
        // and the destructor calls this again.
        if (!loop.joinable()) return;
        loop.request_stop();
        loop.join();
    }
    // Starts the loop on one dongle and waits until its port is open.
    std::shared_ptr<FakeLine> connect() {
        // The port is listed before the loop starts, so the first pass finds it and the first
        // event is an open, not a reset.
        facility->setPorts({dongleAt("ttyACM0")});
        startLoop();
        // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value.
        // If the port was not opened, the caller gets a null pointer.
        EXPECT_TRUE(eventually([&] { return facility->line(0) != nullptr; }));
        return facility->line(0);
    }

    LogCapture log;
    RecordingObserver observer;
    // Owned by the link; good until useTiming() replaces it.
    FakeFacility* facility;
    std::unique_ptr<VeskInterface> link;
    std::atomic<bool> finished{false};
    std::jthread loop;
};

TEST_F(VeskInterfaceTest, OpensTheFirstOfTwoQualifyingPortsAndLogsBoth) {
    // Two ports that must not be opened: a CP2102 adapter, and a device whose product and serial
    // say QNV100 where the accepted ones say QNV208.
    SerialPortInfo other{"ttyUSB0", "CP2102", "USB VID:PID=10C4:EA60 SER=0001 PRODUCT=CP2102",
                         "/dev/ttyUSB0"};
    SerialPortInfo wrongModel{"ttyACM2", "QNV100",
                              "USB VID:PID=0A12:4007 SER=QNV100-9 MFR=Tarnwick", "/dev/ttyACM2"};
    // The qualifying ports come last and with ttyACM1 ahead of ttyACM0, so the test tells list
    // order from name order: the first match in the list wins.
    facility->setPorts(
        {other, wrongModel, dongleAt("ttyACM1", "QNV208-A"), dongleAt("ttyACM0", "QNV208-B")});

    EXPECT_TRUE(link->monitor_port());

    EXPECT_TRUE(log.contains("monitor_port: ports [" + dongleAt("ttyACM1", "QNV208-A").hardwareId +
                             ", " + dongleAt("ttyACM0", "QNV208-B").hardwareId + "]"));
    EXPECT_TRUE(log.contains("monitor_port: try open ttyACM1"));
    EXPECT_EQ(facility->opened(), std::vector<std::string>{"/dev/ttyACM1"});
    EXPECT_EQ(observer.events(), std::vector<std::string>{"interfaceState true ttyACM1"});
    EXPECT_EQ(link->portName(), "ttyACM1");
}

TEST_F(VeskInterfaceTest, WithoutADongleEveryPassResetsAndSleeps) {
    startLoop();
    // At least three and not exactly three, because the loop runs on while the test looks.
    ASSERT_TRUE(eventually([&] { return observer.count("interfaceState false -") >= 3; }));
    stopLoop();

    EXPECT_TRUE(log.contains("monitor_port: ports []"));
    EXPECT_TRUE(log.contains("VeskInterface: reset"));
    // The text is fixed: it says 1 second although the pauses in FAST_TIMING are milliseconds.
    EXPECT_TRUE(log.contains("sleep for 1 second"));
    // A reset with no port open has nothing to close, so it logs the reset but no closing.
    EXPECT_FALSE(log.contains("VeskInterface: close port"));
    EXPECT_EQ(facility->openCount(), 0u);
}

TEST_F(VeskInterfaceTest, AFailedOpenIsLoggedAndResets) {
    facility->setPorts({dongleAt("ttyACM0")});
    facility->failOpens("could not open port /dev/ttyACM0: Permission denied");

    EXPECT_FALSE(link->monitor_port());

    EXPECT_TRUE(log.contains("could not open port /dev/ttyACM0: Permission denied"));
    EXPECT_TRUE(log.contains("VeskInterface: reset"));
    // Unlike a busy or forbidden port, this error makes monitor_port() reset by itself, so the
    // observer hears of it without the loop running.
    EXPECT_EQ(observer.events(), std::vector<std::string>{"interfaceState false -"});
    // The name of the port last tried outlives the failed open and the reset.
    EXPECT_EQ(link->portName(), "ttyACM0");
}

TEST_F(VeskInterfaceTest, SendWritesTheWholeLineAndLogsIt) {
    facility->setPorts({dongleAt("ttyACM0")});
    ASSERT_TRUE(link->monitor_port());

    link->sendMsg(VeskMsgAm(true, 1));

    // The first entry is the bare line end that opening the port writes; the message follows as
    // one write with its own CR LF, which the log line leaves out.
    EXPECT_EQ(facility->line(0)->writtenLines(),
              (std::vector<std::string>{"\r\n", "BC:AM=01\r\n"}));
    EXPECT_TRUE(log.contains("VeskInterface: send BC:AM=01"));
}

TEST_F(VeskInterfaceTest, TheBroadcastKeyIsWrittenButNeverLogged) {
    facility->setPorts({dongleAt("ttyACM0")});
    ASSERT_TRUE(link->monitor_port());

    link->sendMsg(VeskMsgBe(true, "hunter22"));

    EXPECT_EQ(facility->line(0)->writtenLines(),
              (std::vector<std::string>{"\r\n", "BC:BE=hunter22\r\n"}));
    // For this message the log shows the header alone, without the equals sign and the value,
    // while the port gets the full line.
    EXPECT_TRUE(log.contains("VeskInterface: send BC:BE"));
    EXPECT_FALSE(log.mentions("hunter22"));
}

TEST_F(VeskInterfaceTest, ALineThatIsNotTextIsLoggedAsAnErrorAndNotSent) {
    facility->setPorts({dongleAt("ttyACM0")});
    ASSERT_TRUE(link->monitor_port());

    // 0xC3 starts a two-byte UTF-8 sequence and nothing follows it, so the name is not valid text.
    // The port then holds just the line end from the open, and no send is logged.
    link->sendMsg(VeskMsgBn(true, std::string("\xC3")));

    EXPECT_EQ(facility->line(0)->writtenLines(), std::vector<std::string>{"\r\n"});
    EXPECT_TRUE(log.mentions("UTF-8"));
    EXPECT_FALSE(log.mentions("VeskInterface: send"));
}

TEST_F(VeskInterfaceTest, EveryOpenEndsAnyHalfLineBeforeTheFirstQuery) {
    // Makes the observer send the version query from inside interfaceState(true), the earliest
    // moment at which it knows of the port.
    observer.queryOnOpen = link.get();
    auto first = connect();

    first->push("\r\n");  // a line the parser rejects: the next pass opens the port again

    ASSERT_TRUE(eventually([&] { return facility->line(1) != nullptr; }));
    const std::vector<std::string> opening{"\r\n", "BC:VR\r\n"};
    EXPECT_EQ(first->writtenLines(), opening);
    // Needs a wait, unlike the check on the first port: the second line can be seen as soon as the
    // port is open, before the link has written to it.
    EXPECT_TRUE(eventually([&] { return facility->line(1)->writtenLines() == opening; }));
    EXPECT_TRUE(log.contains("VeskInterface: end any half line"));
}

TEST_F(VeskInterfaceTest, ALineEndThatCannotBeWrittenFailsTheOpen) {
    facility->setPorts({dongleAt("ttyACM0")});
    // The open itself succeeds and its first write, the line end, fails. The link must then close
    // the port again and report a reset without ever having reported it as open.
    facility->failWritesOnNewPorts(true);

    EXPECT_FALSE(link->monitor_port());

    EXPECT_TRUE(facility->line(0)->isClosed());
    EXPECT_TRUE(log.contains("write failed: Broken pipe"));
    EXPECT_EQ(observer.events(), std::vector<std::string>{"interfaceState false -"});
}

TEST_F(VeskInterfaceTest, SendWithoutAPortDoesNothing) {
    link->sendMsg(VeskMsgAm(true, 1));
    // Without a port sendMsg returns before it logs, so the log does not claim a line that went
    // nowhere.
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(VeskInterfaceTest, AFailedWriteResetsTheLinkAtOnceFromTheLinkThread) {
    useTiming(LONG_WAITS);
    auto line = connect();
    // The failure must come while the link thread sits in its wait. With waits of 20 s, a prompt
    // close then shows that the failed write woke the thread.
    ASSERT_TRUE(eventually([&] { return line->blocked() == "wait"; }));
    line->failWrites = true;  // written and read on this thread only

    link->sendMsg(VeskMsgAm(true, 1));

    ASSERT_TRUE(eventually([&] { return line->isClosed(); }));
    EXPECT_TRUE(log.contains("write failed: Broken pipe"));
    EXPECT_TRUE(log.contains("VeskInterface: a write failed"));
    // sendMsg runs under the state machine's lock: it must leave the reset,
    // and the observer's call, to the link thread.
    auto resets = observer.threadsThatReset();
    ASSERT_FALSE(resets.empty());
    EXPECT_NE(resets.front(), std::this_thread::get_id());
    // Two opens: the one from connect() and the one after the reset. The write fault belongs to
    // the old line, so the new one works.
    EXPECT_TRUE(eventually([&] { return observer.count("interfaceState true ttyACM0") == 2; }));
}

TEST_F(VeskInterfaceTest, ABusyPortIsPassedOverForTheNextQualifyingOne) {
    facility->setPorts({dongleAt("ttyACM0", "QNV208-A"), dongleAt("ttyACM1", "QNV208-B")});
    facility->setBusy("/dev/ttyACM0", true);

    EXPECT_TRUE(link->monitor_port());

    // opened() lists attempts, so the refused port is in it too. The observer is told of the port
    // that opened and hears nothing of the busy one.
    EXPECT_EQ(facility->opened(), (std::vector<std::string>{"/dev/ttyACM0", "/dev/ttyACM1"}));
    EXPECT_TRUE(log.contains("monitor_port: /dev/ttyACM0 is in use by another program"));
    EXPECT_EQ(observer.events(), std::vector<std::string>{"interfaceState true ttyACM1"});
    EXPECT_EQ(link->portName(), "ttyACM1");
}

TEST_F(VeskInterfaceTest, ABusyPortIsReportedOnceUntilSeenFreeOrGone) {
    facility->setPorts({dongleAt("ttyACM0")});
    facility->setBusy("/dev/ttyACM0", true);
    auto busyLines = [&] {
        auto lines = log.lines();
        return std::count(lines.begin(), lines.end(),
                          "monitor_port: /dev/ttyACM0 is in use by another program");
    };

    for (int pass = 0; pass < 3; ++pass)
        EXPECT_FALSE(link->monitor_port());
    // Three passes give one log line but three portInUse calls: the log is held back, the observer
    // is not.
    EXPECT_EQ(busyLines(), 1);
    // Told on every pass; the reset is the loop's, after the pass.
    EXPECT_EQ(observer.events(), std::vector<std::string>(3, "portInUse ttyACM0"));
    EXPECT_EQ(link->portName(), "ttyACM0");

    // A successful open ends the spell, so the port being held again is logged anew. reset() gives
    // the port up so that the next pass scans; the second busy pass shows that the repeat stays
    // silent.
    facility->setBusy("/dev/ttyACM0", false);
    ASSERT_TRUE(link->monitor_port());
    link->reset();
    facility->setBusy("/dev/ttyACM0", true);
    EXPECT_FALSE(link->monitor_port());
    EXPECT_FALSE(link->monitor_port());
    EXPECT_EQ(busyLines(), 2);

    // A pass in which the port is not listed also ends the spell, though the port was never seen
    // free: that makes the third line.
    facility->setPorts({});
    EXPECT_FALSE(link->monitor_port());
    facility->setPorts({dongleAt("ttyACM0")});
    EXPECT_FALSE(link->monitor_port());
    EXPECT_EQ(busyLines(), 3);
}

TEST_F(VeskInterfaceTest, AForbiddenPortIsReportedByPathAndLoggedOnceUntilOpenedOrGone) {
    facility->setPorts({dongleAt("ttyACM0")});
    facility->setForbidden("/dev/ttyACM0", true);
    auto forbiddenLines = [&] {
        auto lines = log.lines();
        return std::count(lines.begin(), lines.end(),
                          "monitor_port: this user may not open /dev/ttyACM0");
    };

    for (int pass = 0; pass < 3; ++pass)
        EXPECT_FALSE(link->monitor_port());
    EXPECT_EQ(forbiddenLines(), 1);
    EXPECT_TRUE(log.contains("could not open port /dev/ttyACM0: Permission denied"));
    // Told on every pass, and not followed by a reset of its own: the loop's
    // reset ends the pass, and a second would tell of a missing dongle.
    EXPECT_EQ(observer.events(), std::vector<std::string>(3, "portNotPermitted /dev/ttyACM0"));
    EXPECT_EQ(link->portName(), "ttyACM0");

    // As with a busy port, an open that works and a pass without the port each start a new spell,
    // which takes the count from one to two and then to three.
    facility->setForbidden("/dev/ttyACM0", false);
    ASSERT_TRUE(link->monitor_port());
    link->reset();
    facility->setForbidden("/dev/ttyACM0", true);
    EXPECT_FALSE(link->monitor_port());
    EXPECT_EQ(forbiddenLines(), 2);

    facility->setPorts({});
    EXPECT_FALSE(link->monitor_port());
    facility->setPorts({dongleAt("ttyACM0")});
    EXPECT_FALSE(link->monitor_port());
    EXPECT_EQ(forbiddenLines(), 3);
}

TEST_F(VeskInterfaceTest, AForbiddenPortIsPassedOverForTheNextQualifyingOne) {
    facility->setPorts({dongleAt("ttyACM0", "QNV208-A"), dongleAt("ttyACM1", "QNV208-B")});
    facility->setForbidden("/dev/ttyACM0", true);

    EXPECT_TRUE(link->monitor_port());

    EXPECT_EQ(observer.events(), std::vector<std::string>{"interfaceState true ttyACM1"});
}

// The pass's lines, by default, only when they change; every pass's lines
// with LUMVARA_VERBOSE=1 or --verbose. Lines told once a spell are told once
// either way.
class ScanLines : public VeskInterfaceTest, public ::testing::WithParamInterface<bool> {
  protected:
    // The setting is global, so the old value is saved here and put back by the destructor once
    // the loop has stopped; otherwise the link thread could still log under the wrong setting, and
    // later tests would inherit it.
    ScanLines() : wasVerbose(verboseLog()) { setVerboseLog(GetParam()); }
    ~ScanLines() override {
        stopLoop();
        setVerboseLog(wasVerbose);
    }
    long count(const std::string& line) const {
        auto lines = log.lines();
        return std::count(lines.begin(), lines.end(), line);
    }
    // Runs `passes` more passes of the loop.
    void runPasses(std::size_t passes) {
        // Passes are counted by the loop's resets, starting from those already seen, so repeated
        // calls add up. A failed ASSERT in here ends this helper but not the test that called it.
        const std::size_t before = observer.count("interfaceState false -");
        if (!loop.joinable()) startLoop();
        ASSERT_TRUE(eventually(
            [&] { return observer.count("interfaceState false -") >= before + passes; }));
    }
    // With 7 passes a line is expected 7 times when verbose and once by default. The lower limit
    // keeps the two apart: after a single pass both would be 1.
    long expectedFor(long passes) const {
        EXPECT_GE(passes, 5);
        return GetParam() ? passes : 1;
    }

    const bool wasVerbose;
};

TEST_P(ScanLines, WithoutADongleArePrintedOnceOrEveryPass) {
    runPasses(5);
    // Stopped before counting, so that the number of passes and the log lines are taken from the
    // same finished run.
    stopLoop();

    // One reset a pass, the loop's.
    const auto passes = static_cast<long>(observer.count("interfaceState false -"));
    for (const char* line :
         {"monitor_port: ports []", "VeskInterface: reset", "sleep for 1 second"})
        EXPECT_EQ(count(line), expectedFor(passes)) << line;
}

TEST_P(ScanLines, WithAForbiddenDongleArePrintedOnceOrEveryPass) {
    facility->setPorts({dongleAt("ttyACM0")});
    facility->setForbidden("/dev/ttyACM0", true);
    runPasses(5);
    stopLoop();

    const auto passes = static_cast<long>(observer.count("portNotPermitted /dev/ttyACM0"));
    for (const std::string& line :
         {"monitor_port: ports [" + dongleAt("ttyACM0").hardwareId + "]",
          std::string("monitor_port: try open ttyACM0"),
          std::string("could not open port /dev/ttyACM0: Permission denied")})
        EXPECT_EQ(count(line), expectedFor(passes)) << line;
    // Told once a spell, so this count stays 1 in the verbose run as well.
    EXPECT_EQ(count("monitor_port: this user may not open /dev/ttyACM0"), 1);
}

TEST_P(ScanLines, AreToldAgainWhenTheyChange) {
    runPasses(3);
    facility->setPorts({dongleAt("ttyACM0")});
    ASSERT_TRUE(eventually([&] { return facility->line(0) != nullptr; }));
    EXPECT_TRUE(eventually([&] { return count("monitor_port: try open ttyACM0") == 1; }));

    // The earlier empty scans are wiped from the log, so what is counted below comes after the
    // dongle has gone. The port leaves the list before the unplugging, or the next pass would open
    // it again.
    log.clear();
    facility->setPorts({});
    facility->line(0)->unplug();
    // The first reset is the read loop's, on the pass that had the port.
    runPasses(4);
    stopLoop();
    // Of the four resets awaited, one may be the read loop's, which leaves at least three empty
    // scans. By default the empty list is printed once more, because the list before it held the
    // dongle.
    if (GetParam()) {
        EXPECT_GE(count("monitor_port: ports []"), 3);
    } else {
        EXPECT_EQ(count("monitor_port: ports []"), 1);
    }
}

INSTANTIATE_TEST_SUITE_P(VeskInterface, ScanLines, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Verbose" : "ByDefault"; });

// A pass that finds the port held tries again after the shorter pause, so
// the port is taken soon after the other program lets go.
TEST_F(VeskInterfaceTest, AHeldPortIsTriedAgainSoonerThanTheNextDiscovery) {
    VeskLinkTiming timing = FAST_TIMING;
    // Three attempts have two pauses between them: if a held port waited out the discovery pause,
    // the third would come only after 40 s.
    timing.discoveryPause = 20s;
    useTiming(timing);
    facility->setPorts({dongleAt("ttyACM0")});
    facility->setBusy("/dev/ttyACM0", true);

    startLoop();
    ASSERT_TRUE(eventually([&] { return facility->openCount() >= 3; }));
    facility->setBusy("/dev/ttyACM0", false);

    EXPECT_TRUE(eventually([&] { return observer.count("interfaceState true ttyACM0") == 1; }));
}

// A dongle that never answers, listed first, must not hide the one after it:
// the next pass starts after the port that failed, and comes at once.
TEST_F(VeskInterfaceTest, AfterAPortLeftTheChainUnansweredTheNextOneIsTriedAtOnce) {
    VeskLinkTiming timing = LONG_WAITS;
    timing.discoveryPause = 20s;
    useTiming(timing);
    // Set before the loop starts, so the reply counts as overdue on whichever port is opened, and
    // the first is given up without any input.
    observer.waitForReply(0ms, true);
    facility->setPorts({dongleAt("ttyACM0", "QNV208-A"), dongleAt("ttyACM1", "QNV208-B")});

    startLoop();
    // A second open that had to wait for the discovery pause would come 20 s later.
    ASSERT_TRUE(eventually([&] { return facility->openCount() >= 2; }));
    EXPECT_EQ(facility->opened(), (std::vector<std::string>{"/dev/ttyACM0", "/dev/ttyACM1"}));
    EXPECT_TRUE(log.contains("monitor_port: the next port at once"));
}

// Each pass ends with one reset, told as the port in use: the observer must
// not hear of a missing dongle in between.
TEST_F(VeskInterfaceTest, AnotherOpenErrorEndsThePassAfterABusyPort) {
    facility->setPorts({dongleAt("ttyACM0", "QNV208-A"), dongleAt("ttyACM1", "QNV208-B")});
    facility->setBusy("/dev/ttyACM0", true);
    facility->failOpens("could not open port /dev/ttyACM1: Permission denied");

    startLoop();
    // Each pass gives two events, portInUse and the loop's reset, so six events are three passes.
    ASSERT_TRUE(eventually([&] { return observer.events().size() >= 6; }));
    stopLoop();

    EXPECT_TRUE(log.contains("could not open port /dev/ttyACM1: Permission denied"));
    const std::vector<std::string> events = observer.events();
    // Walks the events in pairs. The bound i + 1 leaves out a last event without a partner, and
    // keeps the second index inside the list.
    for (std::size_t i = 0; i + 1 < events.size(); i += 2) {
        EXPECT_EQ(events[i], "portInUse ttyACM0") << "event " << i;
        EXPECT_EQ(events[i + 1], "interfaceState false -") << "event " << i + 1;
    }
}

// Lines back to back leave the link no wait between them; the reply's time
// still runs out after the next line handled.
TEST_F(VeskInterfaceTest, AReplyRunsOutOfTimeWhileTheDongleKeepsTalking) {
    useTiming(LONG_WAITS);
    auto line = connect();
    observer.waitForReply(0ms, true);
    std::string burst;
    for (int i = 0; i < 20; ++i)
        burst += "LA=01\r\n";
    line->push(burst);

    ASSERT_TRUE(eventually([&] { return line->isClosed(); }));
    EXPECT_TRUE(log.contains("no reply to BC:VR within 2 s"));
    // The time is checked after each line handled, so the first line is delivered and the other 19
    // of the burst are not.
    EXPECT_EQ(observer.messages().size(), 1u);
}

class ReplyOverdue : public VeskInterfaceTest,
                     public ::testing::WithParamInterface<VeskReadPacing> {};

TEST_P(ReplyOverdue, ResetsTheLinkAndIsLogged) {
    VeskLinkTiming timing = LONG_WAITS;
    timing.pacing = GetParam();
    useTiming(timing);
    observer.waitForReply(0ms, true);

    auto line = connect();

    ASSERT_TRUE(eventually([&] { return line->isClosed(); }));
    EXPECT_TRUE(log.contains("no reply to BC:VR within 2 s"));
    auto events = observer.events();
    // Ends the test before events[1] could read past the end; events[0] is the open.
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[1], "interfaceState false -");
}

INSTANTIATE_TEST_SUITE_P(VeskInterface, ReplyOverdue,
                         ::testing::Values(VeskReadPacing::WaitOnPort, VeskReadPacing::FixedPause),
                         [](const auto& info) {
                             return info.param == VeskReadPacing::WaitOnPort ? "WaitOnPort"
                                                                             : "FixedPause";
                         });

// `left` is what the observer answers and `expectedWait` the wait that should follow from it,
// before the cap of PORT_WAIT_SLICE that the test applies.
struct ReplyWaitCase {
    const char* name;
    std::optional<std::chrono::milliseconds> left;
    std::chrono::milliseconds expectedWait;
};

class ReplyWait : public VeskInterfaceTest, public ::testing::WithParamInterface<ReplyWaitCase> {};

TEST_P(ReplyWait, BoundsTheWaitForTheNextLine) {
    useTiming(LONG_WAITS);
    observer.waitForReply(GetParam().left);

    auto line = connect();

    // The link waits in slices, so even a long expected wait reaches the port as one slice at
    // most.
    const auto expected = std::min(GetParam().expectedWait, VeskInterface::PORT_WAIT_SLICE);
    EXPECT_TRUE(eventually([&] { return line->lastWait() == expected; }))
        << line->lastWait().count() << " ms";
}

// The wait is the shorter of the reply's time left and maxPortWait, and not below zero: 30 ms left
// gives 30 ms, 40 s left gives maxPortWait, and -5 ms gives 0.
INSTANTIATE_TEST_SUITE_P(
    VeskInterface, ReplyWait,
    ::testing::Values(ReplyWaitCase{"NoReplyAwaited", std::nullopt, LONG_WAITS.maxPortWait},
                      ReplyWaitCase{"ReplyDueSooner", 30ms, 30ms},
                      ReplyWaitCase{"ReplyDueLater", 40s, LONG_WAITS.maxPortWait},
                      ReplyWaitCase{"ReplyDueAlready", -5ms, 0ms}),
    [](const auto& info) { return info.param.name; });

struct BlockedCase {
    const char* blockedIn;
    const char* incoming;
};

class StopWhileBlocked : public VeskInterfaceTest,
                         public ::testing::WithParamInterface<BlockedCase> {};

TEST_P(StopWhileBlocked, EndsTheLoopWithoutWaitingForThePort) {
    useTiming(LONG_WAITS);
    auto line = connect();
    line->push(GetParam().incoming);
    // The stop must arrive while the link thread is blocked in the named call; sent earlier, it
    // could be seen between two calls and prove nothing about waking one.
    ASSERT_TRUE(eventually([&] { return line->blocked() == GetParam().blockedIn; }));

    // Requests the stop without joining, so that `finished` can be watched for a limited time.
    loop.request_stop();

    EXPECT_TRUE(eventually([&] { return finished.load(); }));
}

// Between lines, and inside a line that never ends.
INSTANTIATE_TEST_SUITE_P(VeskInterface, StopWhileBlocked,
                         ::testing::Values(BlockedCase{"wait", ""}, BlockedCase{"read", "BN=Hel"}),
                         [](const auto& info) {
                             return std::string("In_") + info.param.blockedIn;
                         });

class ChunkedLines : public VeskInterfaceTest, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(ChunkedLines, ArriveAsMessagesInOrderHoweverTheBytesAreCut) {
    facility->chunkSize = GetParam();
    auto line = connect();

    // 55 bytes in all: at size 1 each CR is parted from its LF, at 4096 the five lines come in one
    // piece. The unknown header XY is delivered as "~~" and does not stop the lines after it.
    line->push("VR=1.4.2b\r\nAM=01\r\nXY=unlisted\r\nBN=Lumvara Cast\r\nST=0A\r\n");

    std::vector<std::string> expected{"VR", "AM", "~~", "BN Lumvara Cast", "ST"};
    EXPECT_TRUE(eventually([&] { return observer.messages() == expected; }))
        << ::testing::PrintToString(observer.messages());
    EXPECT_TRUE(log.contains("VeskInterface: got some msgs"));
}

INSTANTIATE_TEST_SUITE_P(VeskInterface, ChunkedLines, ::testing::Values(1, 2, 3, 7, 4096));

TEST_F(VeskInterfaceTest, ALineTheParserRejectsEndsReadingUntilTheNextPassReopens) {
    auto line = connect();

    line->push("\r\nAM=01\r\n");

    // Stays at two, because the new port is sent nothing that could make it fail.
    ASSERT_TRUE(eventually([&] { return facility->openCount() == 2; }));
    EXPECT_TRUE(line->isClosed());
    EXPECT_TRUE(log.contains("VeskInterface: close port"));
    // The line after the rejected one was never read from the old port.
    EXPECT_TRUE(observer.messages().empty());
    auto events = observer.events();
    EXPECT_EQ(std::vector<std::string>(events.begin(), events.begin() + 3),
              (std::vector<std::string>{"interfaceState true ttyACM0", "interfaceState false -",
                                        "interfaceState true ttyACM0"}));
}

TEST_F(VeskInterfaceTest, ADecodingErrorResetsAtOnce) {
    auto line = connect();

    // The header is known but the value is not a number, so the error arises in decoding the
    // message and costs the link its port.
    line->push("AM=xy\r\n");

    ASSERT_TRUE(eventually([&] { return line->isClosed(); }));
    EXPECT_TRUE(log.mentions("base-10"));
    EXPECT_TRUE(log.contains("VeskInterface: reset"));
    EXPECT_TRUE(eventually([&] { return facility->openCount() == 2; }));
}

TEST_F(VeskInterfaceTest, AnObserverErrorResetsLikeAFailedRead) {
    observer.throwOn = "AM";
    auto line = connect();

    line->push("AM=01\r\n");

    ASSERT_TRUE(eventually([&] { return line->isClosed(); }));
    EXPECT_TRUE(log.contains("observer failed"));
}

TEST_F(VeskInterfaceTest, UnpluggingResetsAndTheDongleIsOpenedAgainWhenItReturns) {
    auto line = connect();

    facility->setPorts({});
    line->unplug();
    // The first reset comes from the failed read, the second from a pass that found no port.
    // Waiting for both makes the open count below cover a scan after the unplugging.
    ASSERT_TRUE(eventually([&] { return observer.count("interfaceState false -") >= 2; }));
    EXPECT_TRUE(log.contains("device disconnected"));
    EXPECT_EQ(facility->openCount(), 1u);

    facility->setPorts({dongleAt("ttyACM0")});
    EXPECT_TRUE(eventually([&] { return observer.count("interfaceState true ttyACM0") == 2; }));
}

TEST_F(VeskInterfaceTest, ALineWithoutCrLfIsTakenWhenTheReadTimesOut) {
    auto line = connect();

    // The last two bytes are dropped as if they were the CR LF.
    line->push("BN=Hello");

    // "BN=Hello" loses "lo" and is decoded as "BN=Hel".
    EXPECT_TRUE(
        eventually([&] { return observer.messages() == std::vector<std::string>{"BN Hel"}; }));
}

class EndlessLine : public VeskInterfaceTest, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(EndlessLine, IsCutAfter4096BytesHoweverItArrives) {
    facility->chunkSize = GetParam();
    auto line = connect();

    // "BN=" and 4093 times x make exactly 4096 bytes, where the line is cut. Its last two bytes
    // are dropped as if they were CR LF, which leaves 4091 times x as the name. Reading goes on
    // right after the cut, so "BN=tail" arrives whole.
    line->push("BN=" + std::string(4093, 'x') + "BN=tail\r\n");

    std::vector<std::string> expected{"BN " + std::string(4091, 'x'), "BN tail"};
    EXPECT_TRUE(eventually([&] { return observer.messages().size() == 2; }));
    EXPECT_EQ(observer.messages(), expected);
}

// At 4096 the first piece ends exactly at the cut; at 3000 the cut falls inside the second piece.
INSTANTIATE_TEST_SUITE_P(VeskInterface, EndlessLine, ::testing::Values(3000, 4096));

TEST_F(VeskInterfaceTest, AnObserverFailingInAResetDoesNotEndTheLinkThread) {
    observer.throwOnReset = true;
    startLoop();
    // Counted in the log, because an observer that throws records no event. The second entry shows
    // that the thread outlived the first exception, even one that is not a std::exception.
    ASSERT_TRUE(eventually([&] {
        auto lines = log.lines();
        return std::count(lines.begin(), lines.end(), "unknown error") >= 2;
    }));

    facility->setPorts({dongleAt("ttyACM0")});
    // Opening reports interfaceState(true), which does not throw, so the link recovers as soon as
    // a dongle is listed.
    EXPECT_TRUE(eventually([&] { return facility->openCount() == 1; }));
}

}  // namespace

}  // namespace lumvara
