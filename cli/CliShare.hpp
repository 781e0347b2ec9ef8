#pragma once
// `lumvara broadcast share`: the broadcast's Broadcast Audio URI and its QR
// code, printed for a phone to scan off the terminal. No I/O here.

#include <optional>
#include <string>

#include "cli/CliCommand.hpp"

namespace lumvara {

// The URI on a line of its own, a blank line, and the code in half blocks.
// `key` goes into the code of an encrypted broadcast only. For a terminal
// the code's lines are drawn dark on light, whatever the terminal's own
// colours: phones read dark modules on a light ground only.
Outcome shareOutcome(const DongleStatus& status, const std::optional<std::string>& key,
                     bool terminal);

// The same for `command`, whose text is the key read for --with-key.
Outcome shareOutcome(const DongleStatus& status, const CliCommand& command);

}  // namespace lumvara
