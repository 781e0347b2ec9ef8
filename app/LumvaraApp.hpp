#pragma once
// The application object: start-up and the end of the run. GUI thread.
//
// It owns everything the window works with and every thread behind it: the
// web query, the window's observer (with its query thread), the state
// machine and the link thread. OnExit stops and joins those threads before
// the objects they use go, so the process ends normally.

#include <memory>
#include <thread>

#include <wx/app.h>

#include "dfu/UpgradeThreadSlot.hpp"

class CurlVendorService;
class MainFrame;
class VeskSmDelegate;
class VeskStateMachine;

class LumvaraApp : public wxApp {
  public:
    LumvaraApp();
    ~LumvaraApp() override;

    bool Initialize(int& argc, wxChar** argv) override;
    bool OnInit() override;
    int OnExit() override;

  private:
    void reportFirstIdle(wxIdleEvent& event);

    // In the order they are built; OnExit takes them down in reverse.
    std::unique_ptr<CurlVendorService> vendor;
    std::unique_ptr<VeskSmDelegate> delegate;
    std::unique_ptr<VeskStateMachine> stateMachine;
    std::jthread linkThread;
    // Outlives the frame: quitting during an upgrade waits for it in OnExit.
    UpgradeThreadSlot upgrades;
};
