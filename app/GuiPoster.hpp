#pragma once
// The one way work reaches the GUI thread: the application object's
// call-after queue, which runs the posted calls one at a time, first in,
// first out. Posting is safe from any thread; once the application has
// closed the poster (on exit), posted work is dropped instead of reaching
// a freed application object.
//
// It also holds the one answer to "does the main frame still exist": the
// frame registers itself when it is built and leaves when it quits or is
// destroyed, so work for the frame that comes due later finds nothing.

#include <functional>

class wxApp;

namespace lumvara {

class MainFrame;

namespace gui_poster {

// GUI thread, at start-up and on exit.
void open(wxApp& app);
void close();

// Any thread.
void post(std::function<void()> work);
// Any thread: `work` runs on the GUI thread with the frame, or not at all
// when the frame has gone by then.
void postToFrame(std::function<void(MainFrame&)> work);
// `work` as a call for the GUI thread that applies it to the frame while the
// frame exists; for posting through another queue than post's.
std::function<void()> forFrame(std::function<void(MainFrame&)> work);

// GUI thread.
void attachFrame(MainFrame& frame);
void detachFrame(const MainFrame& frame);
MainFrame* liveFrame();

}  // namespace gui_poster

}  // namespace lumvara
