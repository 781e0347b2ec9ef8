/*
 * Talks to an emulator in another process through two files: commands are appended to one, and the
 * lines the emulator says it received are picked out of the other. No file stays open between
 * calls and no read position is kept, so each look at the output starts from its beginning.
 */
#include "tests/e2e/RemoteDongle.hpp"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace lumvara {

namespace {

std::string requiredVariable(const char* name) {
    const char* value = std::getenv(name);
    // An empty variable counts as not set.
    if (value == nullptr || *value == '\0')
        throw std::runtime_error(std::string(name) + " is not set");
    return value;
}

}  // namespace

RemoteDongle RemoteDongle::fromEnvironment() {
    return RemoteDongle(requiredVariable("LUMVARA_EMULATOR_COMMANDS"),
                        requiredVariable("LUMVARA_EMULATOR_OUTPUT"));
}

RemoteDongle::RemoteDongle(std::string commandsPath, std::string outputPath)
    : commandsPath(std::move(commandsPath)), outputPath(std::move(outputPath)) {}

void RemoteDongle::command(std::string_view line) {
    // Appending keeps the earlier commands, and binary mode keeps the line end a bare newline on
    // Windows.
    std::ofstream commands(commandsPath, std::ios::app | std::ios::binary);
    commands << line << '\n';
    // Flushed before the check, so that a failed write shows in the stream's state.
    commands.flush();
    if (!commands) throw std::runtime_error("cannot write to " + commandsPath);
}

std::vector<std::string> RemoteDongle::receivedLines() const {
    constexpr std::string_view RECEIVED = "rx ";
    std::vector<std::string> lines;
    // A file that cannot be opened gives no lines rather than an error.
    std::ifstream output(outputPath, std::ios::binary);
    std::string line;
    while (std::getline(output, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.starts_with(RECEIVED)) lines.push_back(line.substr(RECEIVED.size()));
    }
    return lines;
}

bool RemoteDongle::waitForReceived(std::string_view line, std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        const auto lines = receivedLines();
        if (std::find(lines.begin(), lines.end(), line) != lines.end()) return true;
        // Checked after the search, so a timeout of zero still looks once.
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace lumvara
