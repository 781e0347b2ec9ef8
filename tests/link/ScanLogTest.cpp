// The discovery passes' lines: a pass that says what the last one said is
// held back, one that differs is printed whole.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/ScanLog.hpp"
#include "tests/support/LogCapture.hpp"

namespace lumvara {

namespace {

using Lines = std::vector<std::string>;

// The first field also becomes the test's name, so it may hold only letters, digits and
// underscores.
struct PassCase {
    const char* what;
    Lines lastPass;
    Lines thisPass;
    Lines printed;
};

class ScanLogPasses : public ::testing::TestWithParam<PassCase> {
  protected:
    // Verbose logging is a setting shared by the whole process and would print repeated passes
    // too. It is saved before it is switched off, and the destructor puts it back for the tests
    // that follow.
    ScanLogPasses() : wasVerbose(verboseLog()) { setVerboseLog(false); }
    ~ScanLogPasses() override { setVerboseLog(wasVerbose); }
    const bool wasVerbose;
};

void pass(ScanLog& log, const Lines& lines) {
    for (const std::string& line : lines)
        log.line({line});
    log.endPass();
}

TEST_P(ScanLogPasses, PrintWhatChanged) {
    ScanLog scan;
    // Runs before the capture exists, so only the second pass's lines are compared.
    pass(scan, GetParam().lastPass);
    LogCapture log;
    pass(scan, GetParam().thisPass);
    EXPECT_EQ(log.lines(), GetParam().printed);
}

INSTANTIATE_TEST_SUITE_P(
    ScanLog, ScanLogPasses,
    ::testing::Values(
        PassCase{"Same", {"a", "b", "c"}, {"a", "b", "c"}, {}},
        // The lines before the change are printed with it, in order.
        PassCase{"ChangedLate", {"a", "b", "c"}, {"a", "b", "x", "c"}, {"a", "b", "x", "c"}},
        PassCase{"Shorter", {"a", "b", "c"}, {"a", "b"}, {"a", "b"}},
        PassCase{"Longer", {"a", "b"}, {"a", "b", "c"}, {"a", "b", "c"}},
        PassCase{"First", {}, {"a", "b"}, {"a", "b"}}),
    [](const auto& info) { return info.param.what; });

TEST(ScanLog, NewsPrintsTheHeldLinesAndTheRestOfThePass) {
    const bool wasVerbose = verboseLog();
    setVerboseLog(false);
    ScanLog scan;
    pass(scan, {"a", "b", "c"});
    LogCapture log;
    // The same as in the last pass, so it is held back until news() prints it.
    scan.line({"a"});
    scan.news();
    EXPECT_EQ(log.lines(), Lines{"a"});
    // These two repeat the last pass as well, yet must be printed: after news() nothing of this
    // pass is held back.
    scan.line({"b"});
    scan.line({"c"});
    scan.endPass();
    EXPECT_EQ(log.lines(), (Lines{"a", "b", "c"}));
    // The next pass is compared with this one as usual.
    log.clear();
    pass(scan, {"a", "b", "c"});
    EXPECT_EQ(log.lines(), Lines{});
    setVerboseLog(wasVerbose);
}

TEST(ScanLog, VerbosePrintsEveryPass) {
    const bool wasVerbose = verboseLog();
    setVerboseLog(true);
    ScanLog scan;
    LogCapture log;
    pass(scan, {"a", "b"});
    pass(scan, {"a", "b"});
    EXPECT_EQ(log.lines(), (Lines{"a", "b", "a", "b"}));
    setVerboseLog(wasVerbose);
}

TEST(ScanLog, AScanLineGoesToThePassRunningOnItsThread) {
    const bool wasVerbose = verboseLog();
    setVerboseLog(false);
    LogCapture log;
    ScanLog scan;
    {
        // Ties this scan to the thread for the length of the block, which is how scanLine() finds
        // it without an argument.
        const ScanLog::Running running(scan);
        scanLine("a");
        scan.endPass();
        scanLine("a");
        scan.endPass();
    }
    scanLine("a");
    // Three lines were given and two are printed: the first pass's, which had nothing to match,
    // and the one after the block, which belongs to no pass. The second pass repeated the first
    // and was held back.
    EXPECT_EQ(log.lines(), (Lines{"a", "a"}));
    setVerboseLog(wasVerbose);
}

}  // namespace

}  // namespace lumvara
