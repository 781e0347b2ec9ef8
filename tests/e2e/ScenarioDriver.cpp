/*
 * Each tick moves the current step by one stage: it is entered, found done, or found late. The
 * action and the first poll therefore fall on different ticks, and the next step is entered one
 * tick after the last was done.
 */
#include "tests/e2e/ScenarioDriver.hpp"

#include <gtest/gtest.h>
#include <wx/app.h>

namespace lumvara {

namespace {

constexpr int TICK_MS = 10;

}  // namespace

ScenarioDriver::ScenarioDriver(std::vector<Step> steps) : steps(std::move(steps)), timer(this) {
    Bind(wxEVT_TIMER, &ScenarioDriver::tick, this);
}

ScenarioDriver::~ScenarioDriver() {
    timer.Stop();
}

void ScenarioDriver::start() {
    timer.Start(TICK_MS);
}

void ScenarioDriver::tick(wxTimerEvent&) {
    if (busy || failure || current == steps.size()) return;
    busy = true;
    Step& step = steps[current];
    const auto now = std::chrono::steady_clock::now();
    if (!entered) {
        entered = true;
        // Taken before act(), so the action's own time counts towards the limit.
        enteredAt = now;
        step.act();
    } else if (step.done()) {
        // done() is asked before the limit is looked at, so a step found done late still passes.
        step.check();
        ++current;
        entered = false;
    } else if (now - enteredAt > step.limit) {
        fail(step);
    }
    busy = false;
}

void ScenarioDriver::fail(const Step& step) {
    failure = true;
    timer.Stop();
    const std::string seen = step.seen();
    ADD_FAILURE() << "step " << current + 1 << " \"" << step.name << "\" was not done within "
                  << step.limit.count() << " ms" << (seen.empty() ? "" : "; saw ") << seen;
    // The remaining windows are destroyed by the application's clean-up.
    wxTheApp->ExitMainLoop();
}

}  // namespace lumvara
