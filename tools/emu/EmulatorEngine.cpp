#include "tools/emu/EmulatorEngine.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <stdexcept>
#include <system_error>

namespace lumvara {

namespace {

// Large enough that a flood leaves in a few writes, small enough that one
// write never holds the I/O thread for long.
constexpr std::size_t WRITE_CHUNK = 64 * 1024;

// A gadget's tty can be opened again as soon as its hang-up is done; this
// only paces the tries while it cannot.
constexpr int TTY_REOPEN_INTERVAL_MS = 100;

std::string_view trimCommand(std::string_view line) {
    std::size_t end = line.find_last_not_of("\r\n");
    line = line.substr(0, end == std::string_view::npos ? 0 : end + 1);
    std::size_t start = line.find_first_not_of(" \t");
    return start == std::string_view::npos ? std::string_view{} : line.substr(start);
}

// The key travels in clear on the wire but must not end up in a terminal
// scrollback or a CI log.
std::string shownHostLine(std::string_view line) {
    constexpr std::string_view KEY_COMMAND = "BC:BE";
    if (line.starts_with(KEY_COMMAND) && line.size() > KEY_COMMAND.size()) {
        return line_text::printable(line.substr(0, KEY_COMMAND.size() + 1)) + "<key hidden>";
    }
    return line_text::printable(line);
}

void makeNonBlocking(int fd) {
    int flags = ::fcntl(fd, F_GETFL);
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
}

}  // namespace

EmulatorEngine::EmulatorEngine(EmulatorOptions givenOptions)
    : options(std::move(givenOptions)), model(options.version, options.deviceCount) {
    std::array<int, 2> ends{};
    if (::pipe(ends.data()) < 0) throw std::system_error(errno, std::generic_category(), "pipe");
    wakeRead = ends[0];
    wakeWrite = ends[1];
    makeNonBlocking(wakeRead);
    makeNonBlocking(wakeWrite);
}

EmulatorEngine::~EmulatorEngine() {
    {
        std::lock_guard lock(mutex);
        stopRequested = true;
    }
    wake();
    if (thread.joinable()) thread.join();
    // Unplugging already took the link away; otherwise it still names our port.
    bool pluggedIn = port.isOpen();
    port.close();
    if (pluggedIn && options.linkPath) removeSymlink(*options.linkPath);
    ::close(wakeRead);
    ::close(wakeWrite);
}

void EmulatorEngine::start() {
    if (thread.joinable()) throw std::logic_error("the emulator is already started");
    if (options.linkPath) checkSymlinkPlace(*options.linkPath);
    plugIn();
    // The host learns the port from this line, so nothing may come before it.
    print(portPath());
    thread = std::thread(&EmulatorEngine::run, this);
}

std::string EmulatorEngine::portPath() const {
    if (options.linkPath) return *options.linkPath;
    return ptyPath();
}

std::string EmulatorEngine::ptyPath() const {
    std::lock_guard lock(mutex);
    return slavePath;
}

bool EmulatorEngine::isPluggedIn() const {
    return !ptyPath().empty();
}

void EmulatorEngine::submit(std::string_view line) {
    line = trimCommand(line);
    if (line.empty()) return;
    {
        std::lock_guard lock(mutex);
        // Quit takes effect at once, so the program can stop reading stdin.
        if (line.substr(0, line.find_first_of(" \t")) == "quit") {
            quitCommandGiven = true;
        } else {
            commands.emplace_back(line);
            ++commandsSubmitted;
        }
    }
    changed.notify_all();
    wake();
}

bool EmulatorEngine::waitForReceived(std::string_view line, std::chrono::milliseconds timeout) {
    std::string wanted(line);
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, timeout, [&] { return seen.contains(wanted); });
}

std::vector<std::string> EmulatorEngine::receivedLines() const {
    std::lock_guard lock(mutex);
    return received;
}

bool EmulatorEngine::waitUntilIdle(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, timeout,
                            [&] { return commandsDone == commandsSubmitted && !outputPending; });
}

bool EmulatorEngine::quitRequested() const {
    std::lock_guard lock(mutex);
    return quitCommandGiven;
}

DongleSettings EmulatorEngine::settings() const {
    std::lock_guard lock(mutex);
    return model.settings();
}

std::vector<std::string> EmulatorEngine::describeState() const {
    std::lock_guard lock(mutex);
    std::vector<std::string> lines = model.describe();
    lines.push_back(slavePath.empty() ? "port unplugged" : "port " + slavePath);
    lines.push_back(silent ? "silence on" : "silence off");
    lines.push_back(headerFaultLine(HeaderFault::Ignore));
    lines.push_back(headerFaultLine(HeaderFault::Reject));
    lines.push_back(stalled ? "stall on" : "stall off");
    return lines;
}

std::size_t EmulatorEngine::ioWakeups() const {
    std::lock_guard lock(mutex);
    return wakeupCount;
}

void EmulatorEngine::run() {
    bool hostReadable = false;
    while (waitForWork(hostReadable)) {
        if (reopenWanted) reopenTty();
        // The commands go first: one wake-up often brings a command and the
        // host's next bytes together, and hostReadable was decided before
        // that command ran, so a stall given before the host wrote would
        // otherwise let those bytes through.
        runQueuedCommands();
        if (hostReadable && mayReadHost()) readFromHost();
        writeToHost();
    }
}

bool EmulatorEngine::mayReadHost() const {
    // After an unplug the readiness was that of a pty that is gone.
    if (!port.isOpen()) return false;
    std::lock_guard lock(mutex);
    // A command that came in meanwhile has its own wake-up waiting, so the
    // bytes are read on the next turn, after it.
    return !stalled && commands.empty();
}

bool EmulatorEngine::waitForWork(bool& hostReadable) {
    bool stalledNow = false;
    {
        std::lock_guard lock(mutex);
        stalledNow = stalled;
    }
    // A stalled dongle leaves the host's bytes unread, and poll would report
    // them on every call: the master is then watched for room to write only.
    short hostEvents = stalledNow ? 0 : POLLIN;
    if (hasOutput()) hostEvents |= POLLOUT;
    std::array<pollfd, 2> fds{{{wakeRead, POLLIN, 0}, {port.fd(), hostEvents, 0}}};
    nfds_t count = port.isOpen() && hostEvents != 0 ? 2 : 1;
    // No event tells when a hung-up tty may be opened again.
    int timeoutMs = reopenWanted ? TTY_REOPEN_INTERVAL_MS : -1;
    if (::poll(fds.data(), count, timeoutMs) < 0 && errno != EINTR) {
        print("poll failed, the emulator stops answering");
        return false;
    }
    if (fds[0].revents != 0) drainWakePipe();
    hostReadable =
        !stalledNow && count == 2 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
    std::lock_guard lock(mutex);
    ++wakeupCount;
    return !stopRequested;
}

void EmulatorEngine::drainWakePipe() {
    std::array<char, 256> sink{};
    while (::read(wakeRead, sink.data(), sink.size()) > 0) {
    }
}

void EmulatorEngine::wake() const {
    char byte = 1;
    // A full pipe already guarantees a wake-up, so a failed write is harmless.
    [[maybe_unused]] auto written = ::write(wakeWrite, &byte, 1);
}

void EmulatorEngine::readFromHost() {
    std::array<char, 4096> buffer{};
    ssize_t count = ::read(port.fd(), buffer.data(), buffer.size());
    if (count < 0 && (errno == EAGAIN || errno == EINTR)) return;
    if (count <= 0) {
        if (options.ttyPath) {
            print("tty hung up, reopening");
            pullPlug();
            reopenWanted = true;
            reopenTty();
        } else {
            print("pty lost");
            pullPlug();
        }
        return;
    }
    auto bytes = std::string_view(buffer.data(), static_cast<std::size_t>(count));
    for (std::string& line : splitter.feed(bytes)) {
        answerHostLine(std::move(line));
    }
}

void EmulatorEngine::answerHostLine(std::string line) {
    std::string shown = shownHostLine(line);
    std::vector<std::string> replies;
    {
        std::lock_guard lock(mutex);
        if (!silent) replies = model.handleHostLine(line);
        received.push_back(line);
        seen.insert(std::move(line));
    }
    changed.notify_all();
    print("rx " + shown);
    for (const std::string& reply : replies) {
        sendLine(reply);
    }
}

void EmulatorEngine::runQueuedCommands() {
    while (true) {
        std::string line;
        {
            std::lock_guard lock(mutex);
            if (commands.empty()) return;
            line = std::move(commands.front());
            commands.pop_front();
        }
        runCommand(line);
        writeToHost();
        {
            std::lock_guard lock(mutex);
            ++commandsDone;
        }
        changed.notify_all();
    }
}

void EmulatorEngine::writeToHost() {
    while (port.isOpen() && hasOutput()) {
        std::size_t chunk = std::min(output.size() - outputSent, WRITE_CHUNK);
        ssize_t written = ::write(port.fd(), output.data() + outputSent, chunk);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) break;
        outputSent += static_cast<std::size_t>(written);
    }
    if (!hasOutput()) {
        output.clear();
        outputSent = 0;
    }
    publishOutputState();
}

void EmulatorEngine::publishOutputState() {
    {
        std::lock_guard lock(mutex);
        outputPending = port.isOpen() && hasOutput();
    }
    changed.notify_all();
}

void EmulatorEngine::plugIn() {
    if (options.ttyPath) {
        port.openTty(*options.ttyPath);
    } else {
        port.openPty();
    }
    if (options.linkPath) replaceSymlink(*options.linkPath, port.path());
    std::lock_guard lock(mutex);
    slavePath = port.path();
}

// Settings and faults stay as they were: the dongle was only unplugged.
void EmulatorEngine::reopenTty() {
    try {
        plugIn();
    } catch (const std::exception& error) {
        if (!reopenFailureShown) print(std::string("tty reopen failed, retrying: ") + error.what());
        reopenFailureShown = true;
        return;
    }
    reopenWanted = false;
    reopenFailureShown = false;
    print("reopened " + port.path());
}

void EmulatorEngine::pullPlug() {
    port.close();
    output.clear();
    outputSent = 0;
    splitter.reset();
    if (options.linkPath) removeSymlink(*options.linkPath);
    {
        std::lock_guard lock(mutex);
        slavePath.clear();
    }
    publishOutputState();
}

void EmulatorEngine::sendLine(std::string_view line) {
    std::string bytes(line);
    bytes += "\r\n";
    sendBytes(bytes, line_text::printable(line));
}

void EmulatorEngine::sendBytes(std::string_view bytes, std::string_view echo) {
    if (!port.isOpen()) {
        print("unplugged, not sent: " + std::string(echo));
        return;
    }
    output.append(bytes);
    print("tx " + std::string(echo));
    std::lock_guard lock(mutex);
    outputPending = true;
}

void EmulatorEngine::print(std::string_view text) const {
    if (!options.echoToStdout) return;
    std::string line(text);
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

}  // namespace lumvara
