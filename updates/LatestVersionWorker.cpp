#include "updates/LatestVersionWorker.hpp"

#include <utility>

namespace lumvara {

LatestVersionWorker::LatestVersionWorker(LatestVersionQuery& query, Answer answer)
    : query(query),
      answer(std::move(answer)),
      thread([this](std::stop_token stop) { run(std::move(stop)); }) {}

LatestVersionWorker::~LatestVersionWorker() {
    // Stopped under the lock that the wait for a question holds, so the
    // wake-up cannot fall between its test and its sleep. No stop callback:
    // under mingw-w64's libstdc++ 12 removing one can wait for good.
    {
        std::lock_guard guard(lock);
        thread.request_stop();
        asking.request_stop();
    }
    questionArrived.notify_one();
    thread.join();
}

void LatestVersionWorker::ask(std::uint64_t detection, bool sinkFirmware) {
    {
        std::lock_guard guard(lock);
        pending = Question{detection, sinkFirmware};
        asking.request_stop();
    }
    questionArrived.notify_one();
}

void LatestVersionWorker::run(std::stop_token stop) {
    std::stop_token cancel;
    while (const std::optional<Question> question = nextQuestion(stop, cancel)) {
        std::string latest = query.latestVersion(question->sinkFirmware, cancel);
        if (!cancel.stop_requested()) answer(question->detection, std::move(latest));
    }
}

std::optional<LatestVersionWorker::Question> LatestVersionWorker::nextQuestion(
    const std::stop_token& stop, std::stop_token& cancel) {
    std::unique_lock guard(lock);
    questionArrived.wait(guard, [&] { return pending || stop.stop_requested(); });
    if (stop.stop_requested()) return std::nullopt;
    // The question taken here is cancelled by a newer one, or by the stop.
    asking = std::stop_source();
    cancel = asking.get_token();
    return std::exchange(pending, std::nullopt);
}

}  // namespace lumvara
