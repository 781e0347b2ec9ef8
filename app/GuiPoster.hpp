#pragma once
// The one way work reaches the GUI thread: the application object's
// call-after queue, which runs the posted calls one at a time, first in,
// first out. Posting is safe from any thread; once the application has
// closed the poster (on exit), posted work is dropped instead of reaching
// a freed application object.

#include <functional>

class wxApp;

namespace gui_poster {

// GUI thread, at start-up and on exit.
void open(wxApp& app);
void close();

// Any thread.
void post(std::function<void()> work);

}  // namespace gui_poster
