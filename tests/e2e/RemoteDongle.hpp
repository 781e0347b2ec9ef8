#pragma once
// The dongle emulator as a program of its own, for a test that cannot host
// it: under wine the emulator runs as a Linux program beside the test and
// keeps a COM port of the prefix pointing at its pty. The test appends its
// commands to a file the emulator reads, and reads back what the emulator
// printed ("rx <line>" for each host line it received).

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace lumvara {

class RemoteDongle {
  public:
    // The two files from LUMVARA_EMULATOR_COMMANDS and LUMVARA_EMULATOR_OUTPUT.
    static RemoteDongle fromEnvironment();
    RemoteDongle(std::string commandsPath, std::string outputPath);

    void command(std::string_view line);
    bool waitForReceived(std::string_view line, std::chrono::milliseconds timeout) const;
    std::vector<std::string> receivedLines() const;

  private:
    std::string commandsPath;
    std::string outputPath;
};

}  // namespace lumvara
