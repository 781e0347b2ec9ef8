// The serial link against an in-memory facility: discovery, opening, the read
// loop's reactions to good and bad lines, resets and sending.

#include <gtest/gtest.h>

#include <thread>

#include "link/VeskInterface.hpp"
#include "protocol/VeskMessages.hpp"
#include "tests/link/FakeSerial.hpp"
#include "tests/support/Eventually.hpp"
#include "tests/support/LogCapture.hpp"

using namespace std::chrono_literals;

namespace {

// Records the link's calls as text, e.g. "interfaceState true ttyACM0" or
// "handleMessage BN Hello".
class RecordingObserver : public VeskInterfaceDelegate {
  public:
    void interfaceState(bool enabled, const std::optional<std::string>& port) override {
        if (!enabled && throwOnReset) throw 42;  // not even a std::exception
        record(std::string("interfaceState ") + (enabled ? "true " : "false ") +
               port.value_or("-"));
    }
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
    std::vector<std::string> messages() {
        std::vector<std::string> handled;
        for (const std::string& event : events()) {
            if (event.starts_with("handleMessage")) handled.push_back(event.substr(14));
        }
        return handled;
    }

    std::string throwOn = "--";
    bool throwOnReset = false;

  private:
    void record(std::string event) {
        std::lock_guard guard(lock);
        recorded.push_back(std::move(event));
    }
    std::mutex lock;
    std::vector<std::string> recorded;
};

constexpr VeskLinkTiming FAST_TIMING{VeskReadPacing::WaitOnPort, 20ms, 200ms, 50ms, 10ms};

class VeskInterfaceTest : public ::testing::Test {
  protected:
    VeskInterfaceTest() {
        auto owned = std::make_unique<FakeFacility>();
        facility = owned.get();
        link = std::make_unique<VeskInterface>(observer, std::move(owned), FAST_TIMING);
    }
    ~VeskInterfaceTest() override { stopLoop(); }

    void startLoop() {
        loop = std::jthread([this](std::stop_token stop) { link->run(stop); });
    }
    void stopLoop() {
        if (!loop.joinable()) return;
        loop.request_stop();
        loop.join();
    }
    // Starts the loop on one dongle and waits until its port is open.
    std::shared_ptr<FakeLine> connect() {
        facility->setPorts({dongleAt("ttyACM0")});
        startLoop();
        EXPECT_TRUE(eventually([&] { return facility->line(0) != nullptr; }));
        return facility->line(0);
    }

    LogCapture log;
    RecordingObserver observer;
    FakeFacility* facility;
    std::unique_ptr<VeskInterface> link;
    std::jthread loop;
};

TEST_F(VeskInterfaceTest, OpensTheFirstOfTwoQualifyingPortsAndLogsBoth) {
    SerialPortInfo other{"ttyUSB0", "CP2102", "USB VID:PID=10C4:EA60 SER=0001 PRODUCT=CP2102",
                         "/dev/ttyUSB0"};
    SerialPortInfo wrongModel{"ttyACM2", "QNV100",
                              "USB VID:PID=0A12:4007 SER=QNV100-9 MFR=Tarnwick", "/dev/ttyACM2"};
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
    ASSERT_TRUE(eventually([&] { return observer.count("interfaceState false -") >= 3; }));
    stopLoop();

    EXPECT_TRUE(log.contains("monitor_port: ports []"));
    EXPECT_TRUE(log.contains("VeskInterface: reset"));
    EXPECT_TRUE(log.contains("sleep for 1 second"));
    EXPECT_FALSE(log.contains("VeskInterface: close port"));
    EXPECT_EQ(facility->openCount(), 0u);
}

TEST_F(VeskInterfaceTest, AFailedOpenIsLoggedAndResets) {
    facility->setPorts({dongleAt("ttyACM0")});
    facility->failOpens("could not open port /dev/ttyACM0: Permission denied");

    EXPECT_FALSE(link->monitor_port());

    EXPECT_TRUE(log.contains("could not open port /dev/ttyACM0: Permission denied"));
    EXPECT_TRUE(log.contains("VeskInterface: reset"));
    EXPECT_EQ(observer.events(), std::vector<std::string>{"interfaceState false -"});
    EXPECT_EQ(link->portName(), "ttyACM0");
}

TEST_F(VeskInterfaceTest, SendWritesTheWholeLineAndLogsIt) {
    facility->setPorts({dongleAt("ttyACM0")});
    ASSERT_TRUE(link->monitor_port());

    link->sendMsg(VeskMsgAm(true, 1));

    EXPECT_EQ(facility->line(0)->writtenLines(), std::vector<std::string>{"BC:AM=01\r\n"});
    EXPECT_TRUE(log.contains("VeskInterface: send BC:AM=01"));
}

TEST_F(VeskInterfaceTest, TheBroadcastKeyIsWrittenButNeverLogged) {
    facility->setPorts({dongleAt("ttyACM0")});
    ASSERT_TRUE(link->monitor_port());

    link->sendMsg(VeskMsgBe(true, "hunter22"));

    EXPECT_EQ(facility->line(0)->writtenLines(), std::vector<std::string>{"BC:BE=hunter22\r\n"});
    EXPECT_TRUE(log.contains("VeskInterface: send BC:BE"));
    EXPECT_FALSE(log.mentions("hunter22"));
}

TEST_F(VeskInterfaceTest, ALineThatIsNotTextIsLoggedAsAnErrorAndNotSent) {
    facility->setPorts({dongleAt("ttyACM0")});
    ASSERT_TRUE(link->monitor_port());

    link->sendMsg(VeskMsgBn(true, std::string("\xC3")));

    EXPECT_TRUE(facility->line(0)->writtenLines().empty());
    EXPECT_TRUE(log.mentions("UTF-8"));
    EXPECT_FALSE(log.mentions("VeskInterface: send"));
}

TEST_F(VeskInterfaceTest, SendWithoutAPortDoesNothing) {
    link->sendMsg(VeskMsgAm(true, 1));
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(VeskInterfaceTest, AFailedWriteIsLoggedAndTheLinkStays) {
    facility->setPorts({dongleAt("ttyACM0")});
    ASSERT_TRUE(link->monitor_port());
    auto line = facility->line(0);
    line->failWrites = true;

    link->sendMsg(VeskMsgAm(true, 1));
    line->failWrites = false;
    link->sendMsg(VeskMsgAm(true, 2));

    EXPECT_TRUE(log.contains("write failed: Broken pipe"));
    EXPECT_EQ(line->writtenLines(), std::vector<std::string>{"BC:AM=02\r\n"});
    EXPECT_FALSE(log.contains("VeskInterface: reset"));
}

class ChunkedLines : public VeskInterfaceTest, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(ChunkedLines, ArriveAsMessagesInOrderHoweverTheBytesAreCut) {
    facility->chunkSize = GetParam();
    auto line = connect();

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

    EXPECT_TRUE(
        eventually([&] { return observer.messages() == std::vector<std::string>{"BN Hel"}; }));
}

class EndlessLine : public VeskInterfaceTest, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(EndlessLine, IsCutAfter4096BytesHoweverItArrives) {
    facility->chunkSize = GetParam();
    auto line = connect();

    line->push("BN=" + std::string(4093, 'x') + "BN=tail\r\n");

    std::vector<std::string> expected{"BN " + std::string(4091, 'x'), "BN tail"};
    EXPECT_TRUE(eventually([&] { return observer.messages().size() == 2; }));
    EXPECT_EQ(observer.messages(), expected);
}

INSTANTIATE_TEST_SUITE_P(VeskInterface, EndlessLine, ::testing::Values(3000, 4096));

TEST_F(VeskInterfaceTest, AnObserverFailingInAResetDoesNotEndTheLinkThread) {
    observer.throwOnReset = true;
    startLoop();
    ASSERT_TRUE(eventually([&] {
        auto lines = log.lines();
        return std::count(lines.begin(), lines.end(), "unknown error") >= 2;
    }));

    facility->setPorts({dongleAt("ttyACM0")});
    EXPECT_TRUE(eventually([&] { return facility->openCount() == 1; }));
}

}  // namespace
