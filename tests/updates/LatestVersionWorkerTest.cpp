// The latest-version query's own thread: answers carry their detection, a
// newer question cancels the one being asked, and going away cancels and
// joins. The query is a stand-in that blocks until it is released or
// cancelled.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/Eventually.hpp"
#include "updates/LatestVersionWorker.hpp"

namespace lumvara {

namespace {

using namespace std::chrono_literals;

// Holds each query until the test lets it go, so the test decides what the worker is doing at any
// moment. The counters are shared by the worker's thread and the test's and are touched only under
// the lock.
class HeldQuery : public LatestVersionQuery {
  public:
    std::string latestVersion(bool sinkFirmware, std::stop_token cancel) override {
        std::unique_lock guard(lock);
        ++started;
        changed.notify_all();
        // Returns when a release is available, the worker requests a stop or ten seconds pass. The
        // limit keeps a test that forgot its release from hanging.
        const bool released = changed.wait_for(guard, cancel, 10s, [&] { return releases > 0; });
        // Checked before the release is used up, so a cancelled query leaves it for the next one.
        if (cancel.stop_requested()) {
            ++cancelled;
            return "Unable";
        }
        if (released) --releases;
        return sinkFirmware ? "AS2.0" : "2.0";
    }
    // Releases are counted, not just signalled, so one given before the query has started is not
    // lost.
    void release() {
        std::lock_guard guard(lock);
        ++releases;
        changed.notify_all();
    }
    int startedCount() {
        std::lock_guard guard(lock);
        return started;
    }
    int cancelledCount() {
        std::lock_guard guard(lock);
        return cancelled;
    }

  private:
    std::mutex lock;
    // The _any variant is needed because only its waits accept a stop token.
    std::condition_variable_any changed;
    int started = 0;
    int cancelled = 0;
    int releases = 0;
};

struct Answers {
    std::mutex lock;
    std::vector<std::pair<std::uint64_t, std::string>> received;
    // The callback keeps a pointer to this object, so Answers has to be declared before the worker
    // and thus outlive it.
    LatestVersionWorker::Answer record() {
        return [this](std::uint64_t detection, std::string latest) {
            std::lock_guard guard(lock);
            received.emplace_back(detection, std::move(latest));
        };
    }
    std::vector<std::pair<std::uint64_t, std::string>> taken() {
        std::lock_guard guard(lock);
        return received;
    }
};

using Received = std::vector<std::pair<std::uint64_t, std::string>>;

TEST(LatestVersionWorker, AnswersCarryTheDetectionTheyWereAskedFor) {
    HeldQuery query;
    Answers answers;
    LatestVersionWorker worker(query, answers.record());
    worker.ask(3, true);
    query.release();
    // The first answer must be in before the next question, which would otherwise cancel it.
    ASSERT_TRUE(eventually([&] { return answers.taken().size() == 1; }));
    worker.ask(4, false);
    query.release();
    ASSERT_TRUE(eventually([&] { return answers.taken().size() == 2; }));
    EXPECT_EQ(answers.taken(), (Received{{3, "AS2.0"}, {4, "2.0"}}));
}

TEST(LatestVersionWorker, NewerQuestionCancelsTheOneBeingAsked) {
    HeldQuery query;
    Answers answers;
    LatestVersionWorker worker(query, answers.record());
    worker.ask(1, false);
    // Without this wait the second question could replace the first before its query began, and
    // nothing would be counted as cancelled.
    ASSERT_TRUE(eventually([&] { return query.startedCount() == 1; }));
    worker.ask(2, false);
    ASSERT_TRUE(eventually([&] { return query.startedCount() == 2; }));
    EXPECT_EQ(query.cancelledCount(), 1);
    query.release();
    ASSERT_TRUE(eventually([&] { return answers.taken().size() == 1; }));
    EXPECT_EQ(answers.taken(), (Received{{2, "2.0"}})) << "the cancelled answer is dropped";
}

TEST(LatestVersionWorker, GoingAwayCancelsTheQueryAndJoins) {
    HeldQuery query;
    Answers answers;
    {
        LatestVersionWorker worker(query, answers.record());
        worker.ask(1, false);
        ASSERT_TRUE(eventually([&] { return query.startedCount() == 1; }));
    }
    // Read without waiting, since the worker's destructor has already joined its thread.
    EXPECT_EQ(query.cancelledCount(), 1);
    EXPECT_TRUE(answers.taken().empty());
    // A worker that was never asked goes too.
    LatestVersionWorker idle(query, answers.record());
}

}  // namespace

}  // namespace lumvara
