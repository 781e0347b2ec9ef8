#pragma once
// Plays a scenario against a running application from inside its own main
// loop: a timer takes one step at a time, runs its action once, then polls
// its condition on later ticks, so the loop handles the window's events, the
// link's posted calls and the simulated input in between. A step that is not
// done within its limit fails the test with what it saw and ends the main
// loop, so that a broken run stops instead of hanging. GUI thread only.

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <wx/event.h>
#include <wx/timer.h>

namespace lumvara {

class ScenarioDriver : public wxEvtHandler {
  public:
    struct Step {
        std::string name;
        std::chrono::milliseconds limit{10000};
        std::function<void()> act = [] {};
        std::function<bool()> done = [] { return true; };
        // Runs once when the step is done: the step's further expectations.
        std::function<void()> check = [] {};
        // What the step saw instead, for the failure message.
        std::function<std::string()> seen = [] { return std::string(); };
    };

    explicit ScenarioDriver(std::vector<Step> steps);
    ~ScenarioDriver() override;

    void start();
    bool failed() const { return failure; }
    // The steps done so far.
    std::size_t stepsDone() const { return current; }

  private:
    void tick(wxTimerEvent& event);
    void fail(const Step& step);

    std::vector<Step> steps;
    std::size_t current = 0;
    bool entered = false;
    std::chrono::steady_clock::time_point enteredAt;
    // Simulated input needs wxYield, which may run this handler again.
    bool busy = false;
    bool failure = false;
    wxTimer timer;
};

}  // namespace lumvara
