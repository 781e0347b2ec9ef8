// Feeds arbitrary received lines (without CR LF) to the parser. A decoding
// error is an expected outcome; any other exception, a crash or a sanitizer
// report is a fault, and so is a message that breaks the invariants below.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "protocol/VeskFields.hpp"
#include "protocol/VeskLog.hpp"
#include "protocol/VeskMessage.hpp"
#include "protocol/VeskParser.hpp"

using namespace lumvara;

extern "C" const char* __ubsan_default_options() {
    return "halt_on_error=1:print_stacktrace=1";
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setVeskLogSink([](std::string_view) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    try {
        auto msg = VeskParser().run(line);
        if (!msg) return 0;
        // A decoded message came from the dongle, keeps the line's header or
        // stands for an unlisted one, and builds its own line by the same rule.
        if (line.size() < 2 || msg->isSend) std::abort();
        if (msg->header != line.substr(0, 2) && msg->header != "~~") std::abort();
        if (msg->header == "~~") {
            for (const auto& entry : VeskParser::MSG_HEADERS) {
                if (entry.first == line.substr(0, 2)) std::abort();
            }
        }
        const std::string_view bytes = msg->bytes;
        if (!bytes.starts_with(msg->header) || !bytes.ends_with("\r\n")) std::abort();
    } catch (const VeskDecodeError&) {
    }
    return 0;
}
