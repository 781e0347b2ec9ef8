/*
 * Installs a recording sink on construction and puts the previous one back on destruction, so
 * nested captures must end in reverse order. The sink and the readers share one mutex, so lines
 * may arrive from another thread during a test.
 */
#pragma once
// Captures the diagnostic lines for the life of the object.

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "protocol/VeskLog.hpp"

namespace lumvara {

class LogCapture {
  public:
    LogCapture() {
        previous = setVeskLogSink([this](std::string_view line) {
            std::lock_guard guard(lock);
            captured.emplace_back(line);
        });
    }
    ~LogCapture() { setVeskLogSink(std::move(previous)); }
    // The installed sink holds this object's address, so the object must stay where it is.
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> lines() const {
        std::lock_guard guard(lock);
        return captured;
    }
    bool contains(const std::string& line) const {
        // Searches a copy; holding the lock here as well would deadlock inside lines().
        auto all = lines();
        return std::find(all.begin(), all.end(), line) != all.end();
    }
    // True when some line has `text` anywhere in it.
    bool mentions(const std::string& text) const {
        auto all = lines();
        return std::any_of(all.begin(), all.end(),
                           [&](const std::string& line) { return line.find(text) != line.npos; });
    }
    void clear() {
        std::lock_guard guard(lock);
        captured.clear();
    }

  private:
    mutable std::mutex lock;
    std::vector<std::string> captured;
    VeskLogSink previous;
};

}  // namespace lumvara
