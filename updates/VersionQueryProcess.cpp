#include "updates/VersionQueryProcess.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>
#include <utility>

#include "protocol/FirmwareVersion.hpp"
#include "protocol/VeskLog.hpp"

extern char** environ;

namespace lumvara {

namespace {

using Clock = std::chrono::steady_clock;

// The helper bounds its own transfer; this covers its start and end.
constexpr auto HELPER_MARGIN = std::chrono::seconds(2);
// How often an ended output is checked for the helper's exit.
constexpr int EXIT_POLL_MS = 10;

class Descriptor {
  public:
    explicit Descriptor(int fd = -1) : fd(fd) {}
    Descriptor(Descriptor&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
    Descriptor& operator=(Descriptor&&) = delete;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
    int get() const { return fd; }

  private:
    int fd;
};

struct Pipe {
    Descriptor read;
    Descriptor write;
    static std::optional<Pipe> open() {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) < 0) return std::nullopt;
        return Pipe{Descriptor(ends[0]), Descriptor(ends[1])};
    }
};

// Milliseconds to wait in poll() for `deadline`, at least 0.
int msUntil(Clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    return static_cast<int>(std::clamp<long long>(left.count(), 0, 60'000));
}

// A started helper: its pid and the read end of its standard output. The
// object owns the child: dropped before the child was reaped, it kills and
// reaps it, so no query leaves a process or a zombie behind.
class Helper {
  public:
    static std::optional<Helper> start(const std::string& path, bool sinkFirmware) {
        // Blocking on the child's side, which writes its answer and ends.
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) < 0) return std::nullopt;
        Descriptor output(ends[0]);
        const Descriptor childEnd(ends[1]);
        posix_spawn_file_actions_t actions;
        if (posix_spawn_file_actions_init(&actions) != 0) return std::nullopt;
        posix_spawnattr_t attributes;
        if (posix_spawnattr_init(&attributes) != 0) {
            posix_spawn_file_actions_destroy(&actions);
            return std::nullopt;
        }
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, childEnd.get(), STDOUT_FILENO);
        // The calling thread's blocked signals are not the helper's: a
        // session's SIGTERM ends it as it ends any program.
        sigset_t none;
        sigemptyset(&none);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
        std::string sinkArgument = "--sink";
        char* argv[] = {const_cast<char*>(path.c_str()),
                        sinkFirmware ? sinkArgument.data() : nullptr, nullptr};
        pid_t pid = -1;
        const int error = ::posix_spawn(&pid, path.c_str(), &actions, &attributes, argv, environ);
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        if (error != 0) return std::nullopt;
        return Helper(pid, std::move(output));
    }
    Helper(Helper&& other) noexcept
        : pid(std::exchange(other.pid, -1)), output(std::move(other.output)) {}
    Helper(const Helper&) = delete;
    Helper& operator=(const Helper&) = delete;
    Helper& operator=(Helper&&) = delete;
    ~Helper() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
        }
    }

    // The helper's whole output and whether it ended successfully; nothing
    // once `wake` is readable (the query is cancelled) or past the deadline.
    std::optional<std::pair<std::string, bool>> result(int wake, Clock::time_point deadline) {
        std::string text;
        for (;;) {
            pollfd ready[] = {{output.get(), POLLIN, 0}, {wake, POLLIN, 0}};
            const int count = ::poll(ready, 2, msUntil(deadline));
            if (count < 0 && errno == EINTR) continue;
            if (count <= 0 || ready[1].revents != 0) return std::nullopt;
            char buffer[512];
            const ssize_t length = ::read(output.get(), buffer, sizeof buffer);
            if (length < 0 && errno == EINTR) continue;
            if (length < 0) return std::nullopt;
            if (length == 0) break;
            // More than a version's body is a failed query.
            if (text.size() + static_cast<std::size_t>(length) > MAX_VERSION_BODY_BYTES)
                return std::make_pair(std::string(), false);
            text.append(buffer, static_cast<std::size_t>(length));
        }
        // Its output is closed: the helper is ending. Its exit is awaited
        // under the same bounds, so that this thread never hangs on it.
        for (;;) {
            int status = 0;
            const pid_t ended = ::waitpid(pid, &status, WNOHANG);
            if (ended < 0 && errno == EINTR) continue;
            if (ended != 0) {
                pid = -1;
                return std::make_pair(std::move(text),
                                      ended > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0);
            }
            pollfd woken{wake, POLLIN, 0};
            const int left = msUntil(deadline);
            if (left == 0 || ::poll(&woken, 1, std::min(left, EXIT_POLL_MS)) > 0)
                return std::nullopt;
        }
    }

  private:
    Helper(pid_t pid, Descriptor output) : pid(pid), output(std::move(output)) {}
    pid_t pid;
    Descriptor output;
};

}  // namespace

ProcessVendorService::ProcessVendorService(std::string helperPath,
                                           std::unique_ptr<LatestVersionQuery> inProcess,
                                           VendorTimeouts timeouts)
    : helperPath(std::move(helperPath)), inProcess(std::move(inProcess)), timeouts(timeouts) {}

std::string ProcessVendorService::latestVersion(bool sinkFirmware, std::stop_token cancel) {
    try {
        std::optional<Helper> helper = Helper::start(helperPath, sinkFirmware);
        if (!helper) return inProcess->latestVersion(sinkFirmware, std::move(cancel));
        // Cancelling writes to this pipe, which ends the wait at once.
        if (std::optional<Pipe> wake = Pipe::open()) {
            const int wakeWrite = wake->write.get();
            const std::stop_callback onCancel(cancel, [wakeWrite] {
                const char byte = 0;
                [[maybe_unused]] const ssize_t written = ::write(wakeWrite, &byte, 1);
            });
            const auto deadline = Clock::now() + timeouts.total + HELPER_MARGIN;
            // The helper hands the server's answer on unchecked.
            if (auto answer = helper->result(wake->read.get(), deadline); answer && answer->second)
                return acceptedLatestVersion(std::move(answer->first));
        }
    } catch (...) {
        // bad_alloc and the like: a failed query, never an exception for its thread.
    }
    if (cancel.stop_requested()) return std::string(LATEST_VERSION_UNAVAILABLE);
    try {
        veskLog("Cann't get the latest version");
    } catch (...) {
        // Nothing is left to report it with; the result still says "Unable".
    }
    return std::string(LATEST_VERSION_UNAVAILABLE);
}

bool answerVersionQuery(LatestVersionQuery& query, bool sinkFirmware, std::FILE* out) {
    // The query's only line is its failure, which the window prints itself.
    bool failed = false;
    VeskLogSink previous = setVeskLogSink([&failed](std::string_view) { failed = true; });
    const std::string latest = query.latestVersion(sinkFirmware, {});
    setVeskLogSink(std::move(previous));
    if (failed) return false;
    return std::fwrite(latest.data(), 1, latest.size(), out) == latest.size() &&
           std::fflush(out) == 0;
}

}  // namespace lumvara
