/*
 * Holds the screen's tray selection through a 1x1 window that is never mapped, for as long as the
 * object lives; without a display it does nothing.
 */
#include "tests/app/gui/FakeTrayHost.hpp"

#include <X11/Xlib.h>

#include <string>

namespace lumvara {

FakeTrayHost::FakeTrayHost() : display(XOpenDisplay(nullptr)) {
    auto* x = static_cast<Display*>(display);
    if (!x) return;
    const int screen = DefaultScreen(x);
    window = XCreateSimpleWindow(x, RootWindow(x, screen), 0, 0, 1, 1, 0, 0, 0);
    const std::string selection = "_NET_SYSTEM_TRAY_S" + std::to_string(screen);
    XSetSelectionOwner(x, XInternAtom(x, selection.c_str(), False), window, CurrentTime);
    // Waits until the server has processed the requests, so the claim is made before the
    // constructor returns.
    XSync(x, False);
}

FakeTrayHost::~FakeTrayHost() {
    auto* x = static_cast<Display*>(display);
    if (!x) return;
    XDestroyWindow(x, window);
    XCloseDisplay(x);
}

}  // namespace lumvara
