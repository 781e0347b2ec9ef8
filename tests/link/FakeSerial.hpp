/*
 * Lets a test play the serial device for the link without hardware. The facility lists the ports
 * the test has set, and each successful open creates a FakeLine held jointly by the returned
 * FakePort and the facility, from which the test fetches it by number. Bytes the test pushes wake
 * a port blocked in a read or wait, and what the port writes is kept for the test to inspect. The
 * line's state has one mutex and condition variable, and the facility's lists have a mutex of
 * their own, since test and link usually run on different threads.
 */
#pragma once
// A serial facility in memory: ports the test lists, and for each opened port
// a script of incoming bytes, written lines and faults, shared with the test.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "link/SerialPort.hpp"

namespace lumvara {

// Held by shared pointers, so a test can still look at what was written, or whether the port was
// closed, after the link has destroyed the port.
struct FakeLine {
    std::mutex lock;
    std::condition_variable changed;
    std::string incoming;
    std::size_t chunkSize = 4096;  // the most a single read hands out
    bool gone = false;
    bool failWrites = false;
    bool closed = false;
    std::vector<std::string> written;
    // A flag and not a count: several interruptions before a wait end just one wait.
    bool interruptPending = false;
    // What the port is blocked in now: "read", "wait" or "".
    std::string blockedIn;
    // Stays at -1 until the first waitReadable(). A read leaves it alone, so it tells how long the
    // link was ready to wait, not how long it read.
    std::chrono::milliseconds lastWaitTimeout{-1};

    void push(const std::string& bytes) {
        std::lock_guard guard(lock);
        incoming += bytes;
        changed.notify_all();
    }
    // Bytes already pushed stay in the line but can no longer be read, since the port checks for
    // the loss first.
    void unplug() {
        std::lock_guard guard(lock);
        gone = true;
        changed.notify_all();
    }
    std::vector<std::string> writtenLines() {
        std::lock_guard guard(lock);
        return written;
    }
    bool isClosed() {
        std::lock_guard guard(lock);
        return closed;
    }
    std::string blocked() {
        std::lock_guard guard(lock);
        return blockedIn;
    }
    std::chrono::milliseconds lastWait() {
        std::lock_guard guard(lock);
        return lastWaitTimeout;
    }

    // Waits as the real ports do: until bytes arrive, the device goes away,
    // an interruption or the time-out. False when interrupted, which wins.
    bool waitForBytes(std::unique_lock<std::mutex>& guard, std::chrono::milliseconds timeout,
                      const char* what) {
        // Set while the lock is held and visible to blocked() during the wait, because wait_for
        // releases the lock. A test can thus make sure that the link is really blocked before it
        // acts.
        blockedIn = what;
        // The condition is checked before sleeping too, so bytes, a loss or an interruption from
        // before the call end the wait at once.
        changed.wait_for(guard, timeout,
                         [&] { return gone || !incoming.empty() || interruptPending; });
        blockedIn.clear();
        // Reading the flag also clears it, so one interruption ends one wait. Bytes that came with
        // it stay in the line for the next read.
        return !std::exchange(interruptPending, false);
    }
};

class FakePort : public SerialPort {
  public:
    explicit FakePort(std::shared_ptr<FakeLine> line) : line(std::move(line)) {}

    bool isOpen() const override { return open; }

    std::size_t bytesWaiting() override {
        std::lock_guard guard(line->lock);
        if (line->gone) throw SerialError("device disconnected");
        return line->incoming.size();
    }

    std::size_t read(char* buffer, std::size_t capacity,
                     std::chrono::milliseconds timeout) override {
        std::unique_lock guard(line->lock);
        // The interruption is looked at before the loss: an interrupted read on an unplugged
        // device returns 0, and the next one throws.
        if (!line->waitForBytes(guard, timeout, "read")) return 0;
        if (line->gone) throw SerialError("device disconnected");
        // After a time-out nothing is waiting and the count is 0. With 8 bytes waiting, a chunk
        // size of 3 and room for 64, three reads return 3, 3 and 2 bytes, which lets a test split
        // a line across reads.
        std::size_t count = std::min({capacity, line->chunkSize, line->incoming.size()});
        line->incoming.copy(buffer, count);
        line->incoming.erase(0, count);
        return count;
    }

    void waitReadable(std::chrono::milliseconds timeout) override {
        std::unique_lock guard(line->lock);
        line->lastWaitTimeout = timeout;
        // The result is dropped: a loss, too, merely ends the wait, and the next bytesWaiting() or
        // read() reports it. An interruption is used up here as in a read.
        line->waitForBytes(guard, timeout, "wait");
    }

    void interruptWait() override {
        std::lock_guard guard(line->lock);
        line->interruptPending = true;
        line->changed.notify_all();
    }

    void write(std::string_view bytes) override {
        std::lock_guard guard(line->lock);
        // Thrown before the bytes are recorded, so a refused write leaves no trace in the written
        // list. That list has one entry for each write call, whatever lines the bytes hold.
        if (line->failWrites) throw SerialError("write failed: Broken pipe");
        line->written.emplace_back(bytes);
    }

    void close() override {
        std::lock_guard guard(line->lock);
        open = false;
        line->closed = true;
    }

  private:
    std::shared_ptr<FakeLine> line;
    bool open = true;
};

class FakeFacility : public SerialFacility {
  public:
    std::vector<SerialPortInfo> listPorts() override {
        std::lock_guard guard(lock);
        return ports;
    }

    std::unique_ptr<SerialPort> open(const SerialPortInfo& port,
                                     const SerialLineSettings&) override {
        std::lock_guard guard(lock);
        // Recorded before the checks below, so refused attempts count as well. After one busy
        // attempt and one success openCount() is 2, while line(0) is the successful one and
        // line(1) is null.
        openedPaths.push_back(port.path);
        if (busyPaths.contains(port.path))
            throw SerialPortInUse("could not open port " + port.path + ": in use");
        if (forbiddenPaths.contains(port.path))
            throw SerialPortNotPermitted("could not open port " + port.path +
                                         ": Permission denied");
        if (!openError.empty()) throw SerialError(openError);
        auto line = std::make_shared<FakeLine>();
        // Copied when the port opens: changing the facility's settings later does not affect lines
        // already open.
        line->chunkSize = chunkSize;
        line->failWrites = failNewWrites;
        lines.push_back(line);
        return std::make_unique<FakePort>(line);
    }

    void setPorts(std::vector<SerialPortInfo> list) {
        std::lock_guard guard(lock);
        ports = std::move(list);
    }
    // Another program holds the port at `path`, or no longer.
    void setBusy(const std::string& path, bool busy) {
        std::lock_guard guard(lock);
        if (busy) {
            busyPaths.insert(path);
        } else {
            busyPaths.erase(path);
        }
    }
    // This user may not open the port at `path`, or may again.
    void setForbidden(const std::string& path, bool forbidden) {
        std::lock_guard guard(lock);
        if (forbidden) {
            forbiddenPaths.insert(path);
        } else {
            forbiddenPaths.erase(path);
        }
    }
    // Holds for ports at any path, though a busy or forbidden one still gets its own error first.
    // An empty text lets opens succeed again.
    void failOpens(std::string error) {
        std::lock_guard guard(lock);
        openError = std::move(error);
    }
    // Ports opened from now on refuse every write, their first one included.
    void failWritesOnNewPorts(bool fail) {
        std::lock_guard guard(lock);
        failNewWrites = fail;
    }
    // The line of the n-th port opened, from 0; null while there is none.
    std::shared_ptr<FakeLine> line(std::size_t n) {
        std::lock_guard guard(lock);
        return n < lines.size() ? lines[n] : nullptr;
    }
    std::size_t openCount() {
        std::lock_guard guard(lock);
        return openedPaths.size();
    }
    std::vector<std::string> opened() {
        std::lock_guard guard(lock);
        return openedPaths;
    }

    // Read under the lock in open() but set without it, so set it before another thread can open
    // ports.
    std::size_t chunkSize = 4096;

  private:
    std::mutex lock;
    std::vector<SerialPortInfo> ports;
    std::vector<std::shared_ptr<FakeLine>> lines;
    std::vector<std::string> openedPaths;
    std::set<std::string> busyPaths;
    std::set<std::string> forbiddenPaths;
    std::string openError;
    bool failNewWrites = false;
};

// The hardware ID has the form of the system's USB listing, without a location. "ttyACM0" gives
// the path "/dev/ttyACM0".
inline SerialPortInfo dongleAt(const std::string& name, const std::string& serial = "QNV208-0001") {
    return {name, "QNV208", "USB VID:PID=0A12:4007 SER=" + serial + " MFR=Tarnwick PRODUCT=QNV208",
            "/dev/" + name};
}

}  // namespace lumvara
