#include "app/GuiPoster.hpp"

#include <wx/app.h>

#include <mutex>

namespace {

struct PostTarget {
    std::mutex lock;
    wxApp* app = nullptr;
};

// Never destroyed: the link thread may still post while the process exits.
PostTarget& target() {
    static auto* instance = new PostTarget;
    return *instance;
}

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

}  // namespace gui_poster
