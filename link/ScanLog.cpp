/*
 * Holds back a pass's lines while they repeat the last pass, and prints from the first difference
 * on. scanLine hands a line to the log that a Running guard has set for this thread, or straight
 * to veskLog. endPass has to close each pass, as it turns that pass's lines into the next
 * comparison.
 */
#include "link/ScanLog.hpp"

#include <atomic>
#include <cstdlib>
#include <string_view>
#include <utility>

#include "protocol/VeskLog.hpp"

namespace lumvara {

namespace {

std::atomic<bool>& verboseFlag() {
    // The environment is read once, on first use; later changes come through setVerboseLog.
    static std::atomic<bool> flag = [] {
        const char* value = std::getenv(VERBOSE_VARIABLE);
        return value != nullptr && std::string_view(value) == "1";
    }();
    return flag;
}

thread_local ScanLog* runningHere = nullptr;

}  // namespace

bool verboseLog() {
    return verboseFlag().load(std::memory_order_relaxed);
}

void setVerboseLog(bool verbose) {
    verboseFlag().store(verbose, std::memory_order_relaxed);
}

void ScanLog::line(std::initializer_list<std::string_view> pieces) {
    std::string& text = thisPass.emplace_back();
    for (std::string_view piece : pieces)
        text.append(piece);
    const std::size_t at = thisPass.size() - 1;
    // After a pass of A, B, a pass of A, X holds A, then prints A and X together.
    if (!differs && !verboseLog() && at < lastPass.size() && lastPass[at] == text) return;
    differs = true;
    printHeld();
}

void ScanLog::news() {
    differs = true;
    printHeld();
}

// A pass that stopped short of the last one's lines also says something new.
void ScanLog::endPass() {
    if (thisPass.size() != lastPass.size()) printHeld();
    lastPass = std::move(thisPass);
    thisPass.clear();
    printed = 0;
    differs = false;
}

void ScanLog::printHeld() {
    for (; printed < thisPass.size(); ++printed)
        veskLog(thisPass[printed]);
}

// Remembers the log set before, so nested guards restore it in turn.
ScanLog::Running::Running(ScanLog& log) : outer(std::exchange(runningHere, &log)) {}

ScanLog::Running::~Running() {
    runningHere = outer;
}

void scanLine(std::initializer_list<std::string_view> pieces) {
    if (runningHere) {
        runningHere->line(pieces);
    } else {
        veskLog(pieces);
    }
}

}  // namespace lumvara
