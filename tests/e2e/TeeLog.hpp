#pragma once
// Captures the diagnostic lines and still prints each one, so that a failing
// run shows the whole conversation on its output. The link thread logs
// until the process ends; the destructor hands the lines back to standard
// output under the logger's lock, so no line reaches a destroyed capture.

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/VeskLog.hpp"

namespace lumvara {

class TeeLog {
  public:
    TeeLog() {
        previous = setVeskLogSink([this](std::string_view line) {
            std::fwrite(line.data(), 1, line.size(), stdout);
            std::fputc('\n', stdout);
            std::fflush(stdout);
            std::lock_guard guard(lock);
            captured.emplace_back(line);
        });
    }
    ~TeeLog() { setVeskLogSink(std::move(previous)); }
    TeeLog(const TeeLog&) = delete;
    TeeLog& operator=(const TeeLog&) = delete;

    std::size_t size() const {
        std::lock_guard guard(lock);
        return captured.size();
    }
    // True when `line` was logged as line number `from` or later.
    bool seenSince(std::size_t from, std::string_view line) const {
        std::lock_guard guard(lock);
        if (from >= captured.size()) return false;
        return std::find(captured.begin() + static_cast<std::ptrdiff_t>(from), captured.end(),
                         line) != captured.end();
    }
    std::size_t count(std::string_view line) const {
        std::lock_guard guard(lock);
        return static_cast<std::size_t>(std::count(captured.begin(), captured.end(), line));
    }

  private:
    mutable std::mutex lock;
    std::vector<std::string> captured;
    VeskLogSink previous;
};

}  // namespace lumvara
