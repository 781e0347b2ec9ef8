#pragma once
// A system tray as far as a tray icon can tell: an X client of the test's own
// that owns the screen's tray selection, as a desktop panel's tray does.
// (Xlib stays out of this header: its macros clash with GoogleTest.)

namespace lumvara {

class FakeTrayHost {
  public:
    FakeTrayHost();
    ~FakeTrayHost();
    FakeTrayHost(const FakeTrayHost&) = delete;
    FakeTrayHost& operator=(const FakeTrayHost&) = delete;

  private:
    void* display;
    unsigned long window = 0;
};

}  // namespace lumvara
