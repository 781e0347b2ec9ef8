// The device monitor: a serial device coming or going ends the link's pause
// between discovery passes at once; without one the pause is as long as it
// was. The system's monitor without udev only waits.

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "link/DeviceMonitor.hpp"
#include "link/VeskInterface.hpp"
#if defined(__linux__)
#include "link/DeviceMonitorUdev.hpp"
#include "tests/support/UdevEvent.hpp"
#endif
#include "tests/link/FakeSerial.hpp"
#include "tests/support/Eventually.hpp"
#include "tests/support/LogCapture.hpp"

namespace lumvara {

using namespace std::chrono_literals;

namespace {

class QuietObserver : public VeskInterfaceDelegate {
  public:
    void interfaceState(bool enabled, const std::optional<std::string>&) override {
        if (enabled) opened = true;
    }
    void handleMessage(const VeskMessage&) override {}
    std::atomic<bool> opened{false};
};

// Counts the discovery passes.
class CountingFacility : public FakeFacility {
  public:
    std::vector<SerialPortInfo> listPorts() override {
        ++passes;
        return FakeFacility::listPorts();
    }
    std::atomic<int> passes{0};
};

// A pause no test sits out: a pass after the first came from the monitor.
constexpr VeskLinkTiming HOUR_PAUSE{VeskReadPacing::WaitOnPort, 1h, 200ms, 50ms, 10ms, 1h};

TEST(DeviceMonitorLinkTest, AnEventRunsADiscoveryPassAtOnce) {
    LogCapture log;
    QuietObserver observer;
    auto ownedFacility = std::make_unique<CountingFacility>();
    CountingFacility& facility = *ownedFacility;
    auto ownedMonitor = std::make_unique<SignalledDeviceMonitor>();
    SignalledDeviceMonitor& monitor = *ownedMonitor;
    VeskInterface link(observer, std::move(ownedFacility), HOUR_PAUSE, std::move(ownedMonitor));
    std::jthread loop([&](std::stop_token stop) { link.run(stop); });

    ASSERT_TRUE(eventually([&] { return facility.passes == 1; }));
    facility.setPorts({dongleAt("ttyACM0")});
    monitor.notifyChange();
    ASSERT_TRUE(eventually([&] { return observer.opened.load(); }));
    EXPECT_EQ(facility.passes, 2);
    EXPECT_TRUE(log.contains("DeviceMonitor: a serial device came or went"));
    // The loop's stop, on leaving, ends the hour's wait on the monitor too.
}

TEST(SignalledDeviceMonitorTest, ChangesBeforeAWaitEndItOnceAndAreConsumed) {
    SignalledDeviceMonitor monitor;
    monitor.notifyChange();
    monitor.notifyChange();
    EXPECT_TRUE(monitor.waitForChange(1h, {}));
    EXPECT_FALSE(monitor.waitForChange(0ms, {}));
}

TEST(SignalledDeviceMonitorTest, AChangeFromAnotherThreadEndsAWait) {
    SignalledDeviceMonitor monitor;
    std::atomic<bool> waiting{false};
    auto woken = std::async(std::launch::async, [&] {
        waiting = true;
        return monitor.waitForChange(1h, {});
    });
    ASSERT_TRUE(eventually([&] { return waiting.load(); }));
    monitor.notifyChange();
    ASSERT_EQ(woken.wait_for(5s), std::future_status::ready);
    EXPECT_TRUE(woken.get());
}

#if defined(__linux__)
TEST(UdevDeviceMonitorTest, WithoutUdevOneLineAndThePauseAlone) {
    LogCapture log;
    std::unique_ptr<DeviceMonitor> monitor = makeUdevDeviceMonitor("/nonexistent/udev/control");
    ASSERT_NE(monitor, nullptr);
    EXPECT_EQ(log.lines(), std::vector<std::string>{
                               "DeviceMonitor: no udev; a plugged-in dongle is found by the scan "
                               "alone"});
    EXPECT_FALSE(monitor->waitForChange(0ms, {}));
}

TEST(UdevDeviceMonitorTest, ItsDescriptorIsThereAndAStopEndsItsWait) {
    UdevDeviceMonitor monitor;
    EXPECT_GE(monitor.fd(), 0);
    std::stop_source stop;
    auto woken =
        std::async(std::launch::async, [&] { return monitor.waitForChange(1h, stop.get_token()); });
    stop.request_stop();
    // What it returns is not asked: udev's events are the whole machine's,
    // and a tty that comes or goes meanwhile (the next test sends some, and
    // may run alongside) rightly ends the wait with true. That the hour's
    // wait ends is the point.
    ASSERT_EQ(woken.wait_for(5s), std::future_status::ready);
    woken.get();
}

TEST(UdevDeviceMonitorTest, ATtyComingOrGoingEndsTheWait) {
    UdevDeviceMonitor monitor;
    for (const char* action : {"add", "remove"}) {
        if (!test::sendUdevTtyEvent(action, "ttyLUMVARATEST"))
            GTEST_SKIP() << "sending udev's events needs CAP_NET_ADMIN";
        EXPECT_TRUE(monitor.waitForChange(5s, {})) << action;
        EXPECT_FALSE(monitor.waitForChange(0ms, {})) << action << ": consumed";
    }
    // Other actions (a change of the tty's settings) are no reason for a pass.
    ASSERT_TRUE(test::sendUdevTtyEvent("change", "ttyLUMVARATEST"));
    ASSERT_TRUE(test::sendUdevTtyEvent("add", "ttyLUMVARATEST"));
    EXPECT_TRUE(monitor.waitForChange(5s, {}));
    EXPECT_FALSE(monitor.waitForChange(0ms, {}));
}
#endif

}  // namespace
}  // namespace lumvara
