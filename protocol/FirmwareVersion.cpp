#include "protocol/FirmwareVersion.hpp"

#include <algorithm>
#include <cstddef>

#include "protocol/VeskFields.hpp"
#include "protocol/VeskMsgVr.hpp"

namespace lumvara {

namespace {

bool isDecimalDigit(char c) {
    return c >= '0' && c <= '9';
}

// Where the last character starts: a whole well-formed UTF-8 sequence when
// the text ends in one, otherwise just the last byte, so malformed text never
// loses more.
std::size_t lastCharacterStart(std::string_view text) {
    std::size_t start = text.size() - 1;
    while (start > 0 && vesk_fields::isUtf8ContinuationByte(text[start]) && text.size() - start < 4)
        --start;
    const std::string_view last = text.substr(start);
    if (vesk_fields::validUtf8SequenceLength(last) != last.size()) return text.size() - 1;
    return start;
}

// The next run of digits or of other characters at the front of `text`.
std::string_view nextRun(std::string_view text) {
    const bool digits = isDecimalDigit(text.front());
    const auto end = std::find_if(text.begin(), text.end(),
                                  [digits](char c) { return isDecimalDigit(c) != digits; });
    return text.substr(0, static_cast<std::size_t>(end - text.begin()));
}

int sign(int value) {
    return (value > 0) - (value < 0);
}

// Digit runs of any length, by value: no conversion, so nothing overflows.
int compareNumbers(std::string_view a, std::string_view b) {
    a.remove_prefix(std::min(a.find_first_not_of('0'), a.size()));
    b.remove_prefix(std::min(b.find_first_not_of('0'), b.size()));
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return sign(a.compare(b));
}

}  // namespace

DongleFirmware dongleFirmwareFrom(std::string_view versionText) {
    DongleFirmware firmware;
    firmware.a2dpSink = isSinkFirmware(versionText);
    if (versionText.empty() || isDecimalDigit(versionText.back())) {
        firmware.firmwareVersion = versionText;
        return firmware;
    }
    const std::size_t variantStart = lastCharacterStart(versionText);
    firmware.variant = versionText.substr(variantStart);
    firmware.firmwareVersion = versionText.substr(0, variantStart);
    return firmware;
}

int compareVersionRuns(std::string_view a, std::string_view b) {
    while (!a.empty() && !b.empty()) {
        const std::string_view runA = nextRun(a);
        const std::string_view runB = nextRun(b);
        // Runs alternate, so only the first runs can differ in kind ("v1.0"
        // against "1.0"); those compare as text, which decides on their first byte.
        const bool bothNumbers = isDecimalDigit(runA.front()) && isDecimalDigit(runB.front());
        const int order = bothNumbers ? compareNumbers(runA, runB) : sign(runA.compare(runB));
        if (order != 0) return order;
        a.remove_prefix(runA.size());
        b.remove_prefix(runB.size());
    }
    if (a.empty() && b.empty()) return 0;
    return a.empty() ? -1 : 1;
}

bool isNewerVersion(std::string_view latest, std::string_view current) {
    return compareVersionRuns(latest, current) > 0;
}

bool looksLikeVersion(std::string_view text) {
    if (text.empty() || text.size() > MAX_LATEST_VERSION_BYTES) return false;
    return std::all_of(text.begin(), text.end(), [](char c) { return c > ' ' && c < '\x7F'; });
}

}  // namespace lumvara
