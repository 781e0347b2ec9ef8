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

namespace {

// Large enough that a flood leaves in a few writes, small enough that one
// write never holds the I/O thread for long.
constexpr std::size_t kWriteChunk = 64 * 1024;

std::string_view trimCommand(std::string_view line) {
    std::size_t end = line.find_last_not_of("\r\n");
    line = line.substr(0, end == std::string_view::npos ? 0 : end + 1);
    std::size_t start = line.find_first_not_of(" \t");
    return start == std::string_view::npos ? std::string_view{} : line.substr(start);
}

// The key travels in clear on the wire but must not end up in a terminal
// scrollback or a CI log.
std::string shownHostLine(std::string_view line) {
    constexpr std::string_view kKeyCommand = "BC:BE";
    if (line.starts_with(kKeyCommand) && line.size() > kKeyCommand.size()) {
        return line_text::printable(line.substr(0, kKeyCommand.size() + 1)) + "<key hidden>";
    }
    return line_text::printable(line);
}

void makeNonBlocking(int fd) {
    int flags = ::fcntl(fd, F_GETFL);
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
}

}  // namespace

EmulatorEngine::EmulatorEngine(EmulatorOptions options)
    : options_(std::move(options)), model_(options_.version, options_.deviceCount) {
    std::array<int, 2> ends{};
    if (::pipe(ends.data()) < 0) throw std::system_error(errno, std::generic_category(), "pipe");
    wakeRead_ = ends[0];
    wakeWrite_ = ends[1];
    makeNonBlocking(wakeRead_);
    makeNonBlocking(wakeWrite_);
}

EmulatorEngine::~EmulatorEngine() {
    {
        std::lock_guard lock(mutex_);
        stopRequested_ = true;
    }
    wake();
    if (thread_.joinable()) thread_.join();
    // Unplugging already took the link away; otherwise it still names our pty.
    bool pluggedIn = pty_.isOpen();
    pty_.close();
    if (pluggedIn && options_.linkPath) removeSymlink(*options_.linkPath);
    ::close(wakeRead_);
    ::close(wakeWrite_);
}

void EmulatorEngine::start() {
    if (thread_.joinable()) throw std::logic_error("the emulator is already started");
    if (options_.linkPath) checkSymlinkPlace(*options_.linkPath);
    plugIn();
    // The host learns the port from this line, so nothing may come before it.
    print(portPath());
    thread_ = std::thread(&EmulatorEngine::run, this);
}

std::string EmulatorEngine::portPath() const {
    if (options_.linkPath) return *options_.linkPath;
    return ptyPath();
}

std::string EmulatorEngine::ptyPath() const {
    std::lock_guard lock(mutex_);
    return slavePath_;
}

bool EmulatorEngine::isPluggedIn() const {
    return !ptyPath().empty();
}

void EmulatorEngine::submit(std::string_view line) {
    line = trimCommand(line);
    if (line.empty()) return;
    {
        std::lock_guard lock(mutex_);
        // Quit takes effect at once, so the program can stop reading stdin.
        if (line.substr(0, line.find_first_of(" \t")) == "quit") {
            quitRequested_ = true;
        } else {
            commands_.emplace_back(line);
            ++commandsSubmitted_;
        }
    }
    changed_.notify_all();
    wake();
}

bool EmulatorEngine::waitForReceived(std::string_view line, std::chrono::milliseconds timeout) {
    std::string wanted(line);
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return seen_.contains(wanted); });
}

std::vector<std::string> EmulatorEngine::receivedLines() const {
    std::lock_guard lock(mutex_);
    return received_;
}

bool EmulatorEngine::waitUntilIdle(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(
        lock, timeout, [&] { return commandsDone_ == commandsSubmitted_ && !outputPending_; });
}

bool EmulatorEngine::quitRequested() const {
    std::lock_guard lock(mutex_);
    return quitRequested_;
}

DongleSettings EmulatorEngine::settings() const {
    std::lock_guard lock(mutex_);
    return model_.settings();
}

std::vector<std::string> EmulatorEngine::describeState() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> lines = model_.describe();
    lines.push_back(slavePath_.empty() ? "port unplugged" : "port " + slavePath_);
    lines.push_back(silent_ ? "silence on" : "silence off");
    lines.push_back(headerFaultLine(HeaderFault::Ignore));
    lines.push_back(headerFaultLine(HeaderFault::Reject));
    lines.push_back(stalled_ ? "stall on" : "stall off");
    return lines;
}

std::size_t EmulatorEngine::ioWakeups() const {
    std::lock_guard lock(mutex_);
    return ioWakeups_;
}

void EmulatorEngine::run() {
    bool hostReadable = false;
    while (waitForWork(hostReadable)) {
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
    if (!pty_.isOpen()) return false;
    std::lock_guard lock(mutex_);
    // A command that came in meanwhile has its own wake-up waiting, so the
    // bytes are read on the next turn, after it.
    return !stalled_ && commands_.empty();
}

bool EmulatorEngine::waitForWork(bool& hostReadable) {
    bool stalled = false;
    {
        std::lock_guard lock(mutex_);
        stalled = stalled_;
    }
    // A stalled dongle leaves the host's bytes unread, and poll would report
    // them on every call: the master is then watched for room to write only.
    short hostEvents = stalled ? 0 : POLLIN;
    if (hasOutput()) hostEvents |= POLLOUT;
    std::array<pollfd, 2> fds{{{wakeRead_, POLLIN, 0}, {pty_.masterFd(), hostEvents, 0}}};
    nfds_t count = pty_.isOpen() && hostEvents != 0 ? 2 : 1;
    if (::poll(fds.data(), count, -1) < 0 && errno != EINTR) {
        print("poll failed, the emulator stops answering");
        return false;
    }
    if (fds[0].revents != 0) drainWakePipe();
    hostReadable = !stalled && count == 2 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
    std::lock_guard lock(mutex_);
    ++ioWakeups_;
    return !stopRequested_;
}

void EmulatorEngine::drainWakePipe() {
    std::array<char, 256> sink{};
    while (::read(wakeRead_, sink.data(), sink.size()) > 0) {
    }
}

void EmulatorEngine::wake() const {
    char byte = 1;
    // A full pipe already guarantees a wake-up, so a failed write is harmless.
    [[maybe_unused]] auto written = ::write(wakeWrite_, &byte, 1);
}

void EmulatorEngine::readFromHost() {
    std::array<char, 4096> buffer{};
    ssize_t count = ::read(pty_.masterFd(), buffer.data(), buffer.size());
    if (count < 0 && (errno == EAGAIN || errno == EINTR)) return;
    if (count <= 0) {
        print("pty lost");
        pullPlug();
        return;
    }
    auto bytes = std::string_view(buffer.data(), static_cast<std::size_t>(count));
    for (std::string& line : splitter_.feed(bytes)) {
        answerHostLine(std::move(line));
    }
}

void EmulatorEngine::answerHostLine(std::string line) {
    std::string shown = shownHostLine(line);
    std::vector<std::string> replies;
    {
        std::lock_guard lock(mutex_);
        if (!silent_) replies = model_.handleHostLine(line);
        received_.push_back(line);
        seen_.insert(std::move(line));
    }
    changed_.notify_all();
    print("rx " + shown);
    for (const std::string& reply : replies) {
        sendLine(reply);
    }
}

void EmulatorEngine::runQueuedCommands() {
    while (true) {
        std::string line;
        {
            std::lock_guard lock(mutex_);
            if (commands_.empty()) return;
            line = std::move(commands_.front());
            commands_.pop_front();
        }
        runCommand(line);
        writeToHost();
        {
            std::lock_guard lock(mutex_);
            ++commandsDone_;
        }
        changed_.notify_all();
    }
}

void EmulatorEngine::writeToHost() {
    while (pty_.isOpen() && hasOutput()) {
        std::size_t chunk = std::min(output_.size() - outputSent_, kWriteChunk);
        ssize_t written = ::write(pty_.masterFd(), output_.data() + outputSent_, chunk);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) break;
        outputSent_ += static_cast<std::size_t>(written);
    }
    if (!hasOutput()) {
        output_.clear();
        outputSent_ = 0;
    }
    publishOutputState();
}

void EmulatorEngine::publishOutputState() {
    {
        std::lock_guard lock(mutex_);
        outputPending_ = pty_.isOpen() && hasOutput();
    }
    changed_.notify_all();
}

void EmulatorEngine::plugIn() {
    pty_.open();
    if (options_.linkPath) replaceSymlink(*options_.linkPath, pty_.slavePath());
    std::lock_guard lock(mutex_);
    slavePath_ = pty_.slavePath();
}

void EmulatorEngine::pullPlug() {
    pty_.close();
    output_.clear();
    outputSent_ = 0;
    splitter_.reset();
    if (options_.linkPath) removeSymlink(*options_.linkPath);
    {
        std::lock_guard lock(mutex_);
        slavePath_.clear();
    }
    publishOutputState();
}

void EmulatorEngine::sendLine(std::string_view line) {
    std::string bytes(line);
    bytes += "\r\n";
    sendBytes(bytes, line_text::printable(line));
}

void EmulatorEngine::sendBytes(std::string_view bytes, std::string_view echo) {
    if (!pty_.isOpen()) {
        print("unplugged, not sent: " + std::string(echo));
        return;
    }
    output_.append(bytes);
    print("tx " + std::string(echo));
    std::lock_guard lock(mutex_);
    outputPending_ = true;
}

void EmulatorEngine::print(std::string_view text) const {
    if (!options_.echoToStdout) return;
    std::string line(text);
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}
