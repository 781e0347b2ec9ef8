#pragma once
// The command line when no window is running: it opens the dongle's port
// itself with the core (the window's serial link and port lock), waits until
// the whole state has been read, does its one thing through DongleControl
// with the window's preconditions, waits for the dongle's answer, and closes
// the port again.
//
// Threads: the calling thread runs the indications and the command; the
// state machine's link thread is started and joined inside the run.

#include <chrono>

#include "cli/CliCommand.hpp"

namespace lumvara {

struct StandaloneTiming {
    // From the start of the run until the dongle's state has been read.
    std::chrono::milliseconds findDongle{3000};
    // For the dongle's OK or ER to a command, once it has been written.
    std::chrono::milliseconds commandReply{1000};
    // Between tries to open a port that another program holds: another
    // command line lets go within a moment.
    std::chrono::milliseconds portHeldRetry{50};
};

// Status, ListDevices and the changes; the key already read into `text`.
Outcome runStandalone(const CliCommand& command, const StandaloneTiming& timing = {});

}  // namespace lumvara
