// Parsing throughput over the answers of the initial query chain, one line
// each as the link hands them over (without CR LF), diagnostics discarded.

#include <benchmark/benchmark.h>

#include <string>
#include <string_view>
#include <vector>

#include "protocol/VeskLog.hpp"
#include "protocol/VeskParser.hpp"

using namespace lumvara;

namespace {

// The list is built on the first call and then shared by reference, so fetching it before the
// timed loop keeps string construction out of the measurement.
const std::vector<std::string>& queryChainAnswers() {
    static const std::vector<std::string> lines = {
        "VR=1.4.2b",
        "AM=01",
        "ST=04",
        "LA=00",
        "LF=01",
        "BM=02",
        "BN=Lumvara Cast",
        "FN=00,A1B2C3D4E5F6,Aurel Buds",
        "FN=01,0C1D2E3F4A5B,Studio Monitor Left",
        "FN=02,665544332211,Car Kit",
        "FN=03,F0E1D2C3B4A5,Caf\xC3\xA9 Speaker",
        "FN=04,1A2B3C4D5E6F,Kitchen",
        "FN=05,AABBCCDDEEFF,Running Buds Pro",
        "FN=06,112233445566,Headset",
        "FN=07,C0FFEE123456,Desk",
        "FN=08",
        "FT=05",
        "AC=06,C4,0258",
        "OK",
        "ER=02",
    };
    return lines;
}

void BM_ParseQueryChainAnswers(benchmark::State& state) {
    // Swapped before the loop so that no diagnostic output is timed; the sink it replaces is kept
    // to be put back at the end.
    VeskLogSink previous = setVeskLogSink([](std::string_view) {});
    const std::vector<std::string>& lines = queryChainAnswers();
    const VeskParser parser;
    for (auto _ : state) {
        for (const std::string& line : lines) {
            auto msg = parser.run(line);
            // Makes the result count as used, so the optimizer cannot drop the parse. The message
            // is destroyed on each pass, so its release is timed too.
            benchmark::DoNotOptimize(msg.get());
        }
    }
    // Counts lines, not passes: with 20 answers, 1000 iterations report 20000 items, so the rate
    // reads as lines per second.
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(lines.size()));
    setVeskLogSink(std::move(previous));
}
BENCHMARK(BM_ParseQueryChainAnswers);

}  // namespace

BENCHMARK_MAIN();
