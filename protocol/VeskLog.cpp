#include "protocol/VeskLog.hpp"

#include <cstdio>
#include <mutex>
#include <string>

#include "protocol/OutsideText.hpp"

namespace lumvara {

namespace {

struct Logger {
    std::mutex lock;
    VeskLogSink sink;
};

// Never destroyed: the link thread may still log while the process exits.
Logger& logger() {
    static Logger* instance = new Logger;
    return *instance;
}

void writeToStdout(std::string_view line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

}  // namespace

void veskLog(std::initializer_list<std::string_view> pieces) {
    thread_local std::string line;
    line.clear();
    for (std::string_view piece : pieces)
        line.append(piece);
    // Whatever a piece brought in, it neither starts a line of its own nor
    // drives the terminal.
    escapeLine(line);
    Logger& log = logger();
    std::lock_guard guard(log.lock);
    if (log.sink) {
        log.sink(line);
    } else {
        writeToStdout(line);
    }
}

VeskLogSink setVeskLogSink(VeskLogSink sink) {
    Logger& log = logger();
    std::lock_guard guard(log.lock);
    // After the swap the parameter holds the previous sink, ready to return.
    std::swap(log.sink, sink);
    return sink;
}

}  // namespace lumvara
