#pragma once
// The window as the tray icon sees it. GUI thread only.

#include <string>

class wxString;

namespace lumvara {

// What the icon asks of the window it stands for: the main frame offers it,
// and the icon needs nothing else of the frame.
class TrayWindow {
  public:
    virtual bool isShownNow() const = 0;
    // Shown and not minimised: a click on the icon hides it then.
    virtual bool isShownNormally() const = 0;
    // `activationToken`: the desktop's token for this activation, or empty.
    virtual void bringForward(const std::string& activationToken) = 0;
    virtual void hideInTray() = 0;
    virtual void closeWindow() = 0;
    // A tray came or went: what the window offers for minimising follows.
    virtual void followTray() = 0;
    virtual void update_status_bar(const wxString& info) = 0;

  protected:
    ~TrayWindow() = default;
};

}  // namespace lumvara
