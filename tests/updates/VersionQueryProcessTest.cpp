// The latest-version query through its helper process, with shell scripts
// standing in for the helper: what reaches the window, the one failure line,
// the fall-back when there is no helper, cancellation and time-outs, each
// leaving no child behind; and the helper's own side.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "protocol/FirmwareVersion.hpp"
#include "tests/support/LogCapture.hpp"
#include "tests/support/TemporaryDirectory.hpp"
#include "updates/VersionQueryProcess.hpp"

namespace lumvara {

using namespace std::chrono_literals;

namespace {

const std::vector<std::string> FAILURE_LOG = {"Cann't get the latest version"};

// Every helper has been reaped: the test process has no child, not even a
// zombie.
bool noChildLeft() {
    return ::waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD;
}

// Stands in for the in-process query; counts the questions it gets.
class RecordingQuery : public LatestVersionQuery {
  public:
    std::string latestVersion(bool sinkFirmware, std::stop_token) override {
        questions.push_back(sinkFirmware);
        return "9.9.9";
    }
    std::vector<bool> questions;
};

class VersionQueryProcessTest : public ::testing::Test {
  protected:
    // A helper made of `body`, a shell script's lines.
    std::string helper(const std::string& body) {
        const std::string path = (directory.path / "helper").string();
        std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
        ::chmod(path.c_str(), 0755);
        return path;
    }
    ProcessVendorService service(const std::string& path, VendorTimeouts timeouts = {}) {
        auto fallback = std::make_unique<RecordingQuery>();
        inProcess = fallback.get();
        return ProcessVendorService(path, std::move(fallback), timeouts);
    }

    TemporaryDirectory directory;
    RecordingQuery* inProcess = nullptr;
    LogCapture log;
};

TEST_F(VersionQueryProcessTest, AnswersWithTheHelpersOutputExactly) {
    struct Case {
        const char* script;
        bool sink;
        std::string expected;
    };
    const Case cases[] = {
        {"printf 1.2.4", false, "1.2.4"},
        // The helper is asked for the kind of firmware the dongle runs.
        {"[ \"$1\" = --sink ] && printf AS1.0 || printf wrong", true, "AS1.0"},
        {"[ -z \"$1\" ] && printf 1.0 || printf wrong", false, "1.0"},
        // A server's "Unable" is an answer like any other: nothing is logged.
        {"printf Unable", false, "Unable"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        auto query = service(helper(c.script));
        EXPECT_EQ(query.latestVersion(c.sink, {}), c.expected);
    }
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(VersionQueryProcessTest, AFailedHelperIsAFailedQuery) {
    for (const char* script : {"printf 1.2.4; exit 1", "kill -9 $$",
                               // Longer than any version body.
                               "head -c 2000 /dev/zero | tr '\\0' 1"}) {
        SCOPED_TRACE(script);
        log.clear();
        auto query = service(helper(script));
        EXPECT_EQ(query.latestVersion(false, {}), LATEST_VERSION_UNAVAILABLE);
        EXPECT_EQ(log.lines(), FAILURE_LOG);
        EXPECT_TRUE(noChildLeft());
    }
}

// The helper is another program: what it writes is checked like the
// server's answer.
TEST_F(VersionQueryProcessTest, AHelpersOutputThatIsNoVersionIsAFailedQuery) {
    const std::pair<const char*, std::string> cases[] = {
        {"printf ''", ""},
        {"printf '1.2 4'", "1.2 4"},
        {"printf '1.2.4\\n\\033[2J'", "1.2.4\\n\\x1B[2J"},
    };
    for (const auto& [script, logged] : cases) {
        SCOPED_TRACE(script);
        log.clear();
        auto query = service(helper(script));
        EXPECT_EQ(query.latestVersion(false, {}), LATEST_VERSION_UNAVAILABLE);
        EXPECT_EQ(log.lines(), (std::vector<std::string>{"VendorService: not a version: " + logged,
                                                         FAILURE_LOG[0]}));
    }
    EXPECT_TRUE(noChildLeft());
}

TEST_F(VersionQueryProcessTest, WithoutTheHelperTheQueryRunsInProcess) {
    auto query = service((directory.path / "missing").string());
    EXPECT_EQ(query.latestVersion(true, {}), "9.9.9");
    EXPECT_EQ(inProcess->questions, std::vector<bool>{true});
}

TEST_F(VersionQueryProcessTest, CancelledQueryEndsSoonAndPrintsNothing) {
    auto query = service(helper("exec sleep 30"));
    std::stop_source cancel;
    std::jthread canceller([&] {
        std::this_thread::sleep_for(200ms);
        cancel.request_stop();
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(query.latestVersion(false, cancel.get_token()), LATEST_VERSION_UNAVAILABLE);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_TRUE(log.lines().empty());
    EXPECT_TRUE(noChildLeft());
}

TEST_F(VersionQueryProcessTest, AHelperPastItsTimeIsAFailedQuery) {
    // The helper's own bound is the total time-out; it is given two seconds
    // more before it is ended, also once it has closed its output.
    for (const char* script : {"exec sleep 30", "printf 1.2.4; exec >&-; exec sleep 30"}) {
        SCOPED_TRACE(script);
        log.clear();
        auto query = service(helper(script), VendorTimeouts{100ms, 100ms});
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(query.latestVersion(false, {}), LATEST_VERSION_UNAVAILABLE);
        EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
        EXPECT_EQ(log.lines(), FAILURE_LOG);
        EXPECT_TRUE(noChildLeft());
    }
}

// Stands in for the query the helper runs: its answer, or the failure
// line and "Unable" as CurlVendorService gives them.
class ScriptedQuery : public LatestVersionQuery {
  public:
    explicit ScriptedQuery(std::string answer) : answer(std::move(answer)) {}
    std::string latestVersion(bool, std::stop_token) override {
        if (answer == LATEST_VERSION_UNAVAILABLE) veskLog("Cann't get the latest version");
        return answer;
    }

  private:
    const std::string answer;
};

TEST_F(VersionQueryProcessTest, TheHelperWritesTheVersionOnlyAndPrintsNoLine) {
    struct Case {
        std::string answer;
        bool succeeded;
        std::string written;
    };
    const Case cases[] = {
        {"1.2.4", true, "1.2.4"},
        {"", true, ""},
        // The failure line is the window's to print, once.
        {std::string(LATEST_VERSION_UNAVAILABLE), false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        ScriptedQuery query(c.answer);
        std::FILE* out = std::tmpfile();
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(answerVersionQuery(query, false, out), c.succeeded);
        std::rewind(out);
        std::string written(64, '\0');
        written.resize(std::fread(written.data(), 1, written.size(), out));
        std::fclose(out);
        EXPECT_EQ(written, c.written);
    }
    EXPECT_TRUE(log.lines().empty());
    // The lines go where they went before.
    veskLog("after");
    EXPECT_EQ(log.lines(), std::vector<std::string>{"after"});
}

}  // namespace

}  // namespace lumvara
