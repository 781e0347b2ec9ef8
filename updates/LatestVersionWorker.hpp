#pragma once
// The latest-version query on a thread of its own, so that neither the link
// thread nor the window ever waits for the network. It holds one question at
// a time: a new one cancels the one being asked, whose answer is dropped.
// Owned by the window's observer; destroying it cancels the query and joins
// the thread. ask() is called from any thread; `answer` runs on the worker.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

#include "updates/VendorService.hpp"

namespace lumvara {

class LatestVersionWorker {
  public:
    // `detection` names the dongle the question was asked for.
    using Answer = std::function<void(std::uint64_t detection, std::string latestVersion)>;

    LatestVersionWorker(LatestVersionQuery& query, Answer answer);
    ~LatestVersionWorker();
    LatestVersionWorker(const LatestVersionWorker&) = delete;
    LatestVersionWorker& operator=(const LatestVersionWorker&) = delete;

    // Never waits.
    void ask(std::uint64_t detection, bool sinkFirmware);

  private:
    struct Question {
        std::uint64_t detection;
        bool sinkFirmware;
    };

    void run(std::stop_token stop);
    // Waits for a question; nothing once the worker stops.
    std::optional<Question> nextQuestion(const std::stop_token& stop, std::stop_token& cancel);

    LatestVersionQuery& query;
    const Answer answer;

    std::mutex lock;
    std::condition_variable questionArrived;
    std::optional<Question> pending;
    std::stop_source asking;  // cancels the question being asked

    // Last: the thread starts once everything it uses exists.
    std::jthread thread;
};

}  // namespace lumvara
