#pragma once
// The application object: start-up and the end of the run. GUI thread.
//
// The state machine, its observer and the web query live until the process
// ends: the link thread is never joined and may still be using them while
// the process exits.

#include <wx/app.h>
#include <wx/weakref.h>

#include "dfu/UpgradeThreadSlot.hpp"

class MainFrame;

class LumvaraApp : public wxApp {
  public:
    bool Initialize(int& argc, wxChar** argv) override;
    bool OnInit() override;
    int OnExit() override;

    // The main frame while it is open; nothing once it is gone or going.
    MainFrame* liveFrame() const;

  private:
    void reportFirstIdle(wxIdleEvent& event);

    wxWeakRef<MainFrame> frame;
    // Outlives the frame: quitting during an upgrade waits for it in OnExit.
    UpgradeThreadSlot upgrades;
};
