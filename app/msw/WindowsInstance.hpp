#pragma once
// One Lumvara per Windows session. GUI thread.
//
// The claim is ownership of a session-wide named mutex, held for the whole
// run: the mutex merely existing would not do, since a start that is asking
// the running one to come forward keeps it in existence too. The owner keeps
// a message-only window that later starts find by its class name and send a
// request to; its window procedure runs on the GUI thread, within the loop
// that runs the frame's messages. The installer and the uninstaller find the
// same window and ask the running Lumvara to quit before they touch its files.

#include <functional>
#include <memory>

namespace lumvara {

class WindowsInstance {
  public:
    // This start's claim, or none when another Lumvara of the session holds
    // it: that one has then been asked to bring its window forward.
    static std::unique_ptr<WindowsInstance> claim();
    ~WindowsInstance();

    WindowsInstance(const WindowsInstance&) = delete;
    WindowsInstance& operator=(const WindowsInstance&) = delete;

    // What a request runs here, on the GUI thread.
    struct Requests {
        // A later start.
        std::function<void()> bringForward;
        // The installer or the uninstaller, which then waits for this
        // process to end.
        std::function<void()> quit;
    };

    // From now on requests are answered.
    void attach(Requests requests);

  private:
    explicit WindowsInstance(void* ownedMutex);

    // The session mutex (a HANDLE) this thread owns; null when Windows would
    // not make it, and the run goes ahead unguarded.
    void* mutex;
    // The message-only window (an HWND) from attach().
    void* window = nullptr;
    // The window's data points here: it outlives the window.
    Requests requests;
};

}  // namespace lumvara
