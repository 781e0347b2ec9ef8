#include "app/GuiPoster.hpp"

#include <wx/app.h>

#include <mutex>

namespace lumvara {

namespace {

struct PostTarget {
    std::mutex lock;
    wxApp* app = nullptr;
};

// Never destroyed: a post may still come in while the process exits.
PostTarget& target() {
    static auto* instance = new PostTarget;
    return *instance;
}

// GUI thread only, so it needs no lock.
MainFrame* mainFrame = nullptr;

}  // namespace

namespace gui_poster {

void open(wxApp& app) {
    std::lock_guard guard(target().lock);
    target().app = &app;
}

void close() {
    std::lock_guard guard(target().lock);
    target().app = nullptr;
}

void post(std::function<void()> work) {
    // Held across CallAfter, so close() cannot complete while a post is
    // half-way into the queue of an application about to be destroyed.
    std::lock_guard guard(target().lock);
    if (target().app) target().app->CallAfter(std::move(work));
}

void postToFrame(std::function<void(MainFrame&)> work) {
    post(forFrame(std::move(work)));
}

std::function<void()> forFrame(std::function<void(MainFrame&)> work) {
    return [work = std::move(work)] {
        if (MainFrame* frame = liveFrame()) work(*frame);
    };
}

void attachFrame(MainFrame& frame) {
    mainFrame = &frame;
}

void detachFrame(const MainFrame& frame) {
    if (mainFrame == &frame) mainFrame = nullptr;
}

MainFrame* liveFrame() {
    return mainFrame;
}

}  // namespace gui_poster

}  // namespace lumvara
