#pragma once
// The running emulator behind DongleEmulator. One I/O thread owns the port and
// does all reading, writing and command work, so that replies and console
// output keep the order in which things happened; callers only queue commands
// and read shared state, both under one mutex.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_set>
#include <vector>

#include "tools/emu/DongleEmulator.hpp"
#include "tools/emu/DongleModel.hpp"
#include "tools/emu/EmulatorPort.hpp"
#include "tools/emu/LineText.hpp"

namespace lumvara {

class EmulatorEngine {
  public:
    explicit EmulatorEngine(EmulatorOptions givenOptions);
    ~EmulatorEngine();
    EmulatorEngine(const EmulatorEngine&) = delete;
    EmulatorEngine& operator=(const EmulatorEngine&) = delete;

    void start();
    std::string portPath() const;
    std::string ptyPath() const;
    bool isPluggedIn() const;
    // Blank lines are dropped, and quit only sets a flag, so neither counts as a queued command.
    void submit(std::string_view line);
    // Searches everything received so far, so it returns at once if the line came before the call.
    bool waitForReceived(std::string_view line, std::chrono::milliseconds timeout);
    std::vector<std::string> receivedLines() const;
    // A host that does not read can keep output pending until the timeout, which gives false.
    bool waitUntilIdle(std::chrono::milliseconds timeout);
    bool quitRequested() const;
    DongleSettings settings() const;
    std::vector<std::string> describeState() const;
    std::size_t ioWakeups() const;
    static std::vector<std::string> commandHelp();

  private:
    struct CommandEntry {
        std::string_view name;
        std::string_view syntax;
        std::string_view purpose;
        void (EmulatorEngine::*run)(std::string_view args);
    };
    static const std::vector<CommandEntry>& commandTable();

    // I/O thread
    void run();
    bool waitForWork(bool& hostReadable);
    void drainWakePipe();
    bool mayReadHost() const;
    void readFromHost();
    void answerHostLine(std::string line);
    void runQueuedCommands();
    void writeToHost();
    void publishOutputState();
    void plugIn();
    void pullPlug();
    void reopenTty();
    void sendLine(std::string_view line);
    void sendBytes(std::string_view bytes, std::string_view echo);
    void print(std::string_view text) const;
    void wake() const;
    bool hasOutput() const { return outputSent < output.size(); }

    // Console commands, in EmulatorCommands.cpp
    void runCommand(std::string_view line);
    void reportSourceState(std::string_view args);
    void reportLeAudioState(std::string_view args);
    void reportCodec(std::string_view args);
    void reportFeatures(std::string_view args);
    void reportAudioMode(std::string_view args);
    void reportBroadcastMode(std::string_view args);
    void reportPreferLea(std::string_view args);
    void reportBroadcastName(std::string_view args);
    void reportDecimal(std::string_view args, int DongleSettings::*field, std::string_view header,
                       std::string_view commandName);
    void reportHeader(std::string_view header);
    void sendDeviceList(std::string_view args);
    void addDevice(std::string_view args);
    void deleteDevice(std::string_view args);
    void sendRaw(std::string_view args);
    void unplug(std::string_view args);
    void replug(std::string_view args);
    void sendBareCrLf(std::string_view args);
    void sendMalformed(std::string_view args);
    void sendBadUtf8(std::string_view args);
    void sendWithoutCrLf(std::string_view args);
    void setSilence(std::string_view args);
    void setHeaderFaults(std::string_view args, HeaderFault fault, std::string_view commandName);
    void setIgnored(std::string_view args);
    void setRejected(std::string_view args);
    void setStall(std::string_view args);
    void storeBadName(std::string_view args);
    void flood(std::string_view args);
    void printState(std::string_view args);
    void printHelp(std::string_view args);
    void takenAtSubmit(std::string_view args);
    void hint(std::string_view commandName) const;
    // "ignore AM FT" or "er off", as state prints it; the caller holds the lock.
    std::string headerFaultLine(HeaderFault fault) const;

    // Read from both threads without the lock because it never changes. Declared before model,
    // whose construction reads it.
    const EmulatorOptions options;

    mutable std::mutex mutex;
    std::condition_variable changed;
    DongleModel model;
    std::deque<std::string> commands;
    // Compared with commandsDone instead of testing for an empty queue, which would miss a command
    // taken off but still running.
    std::size_t commandsSubmitted = 0;
    std::size_t commandsDone = 0;
    // A copy of the output state for waiting callers, who must not touch output itself.
    bool outputPending = false;
    bool stopRequested = false;
    bool quitCommandGiven = false;
    bool silent = false;
    bool stalled = false;
    std::size_t wakeupCount = 0;
    std::vector<std::string> received;
    // Answers waitForReceived without a scan; received keeps order and duplicates.
    std::unordered_set<std::string> seen;
    // Empty while unplugged, which is how isPluggedIn tells without touching pty.
    std::string slavePath;

    // Touched by the I/O thread only once it runs.
    EmulatorPort port;
    // A served tty was hung up (its USB host went away): it is opened again
    // until that works, rather than left unplugged.
    bool reopenWanted = false;
    bool reopenFailureShown = false;
    line_text::LineSplitter splitter;
    std::string output;
    std::size_t outputSent = 0;
    // poll cannot wait on a condition variable, so a pipe brings queued commands and the stop
    // request to the I/O thread.
    int wakeRead = -1;
    int wakeWrite = -1;
    std::thread thread;
};

}  // namespace lumvara
