#include "bench/gui/WindowMapWatch.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <exception>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace {

// A window destroyed before its owner is read leaves BadWindow behind: that
// window just has no owner. Xlib's default handler would end the process.
int ignoreErrors(Display*, XErrorEvent*) {
    return 0;
}

// 0 when the process is gone or has no parent to tell.
pid_t parentOf(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The command name, in parentheses, may hold spaces and parentheses.
    const auto nameEnd = text.rfind(')');
    if (nameEnd == std::string::npos) return 0;
    std::istringstream fields(text.substr(nameEnd + 1));
    char state = 0;
    pid_t parent = 0;
    fields >> state >> parent;
    return fields ? parent : 0;
}

}  // namespace

struct WindowMapWatch::Server {
    Display* display = nullptr;
    Atom pidAtom = None;
    XErrorHandler previousHandler = nullptr;
};

WindowMapWatch::WindowMapWatch() : server(std::make_unique<Server>()) {
    server->display = XOpenDisplay(nullptr);
    if (!server->display) throw std::runtime_error("cannot open the X display");
    stopEvent = ::eventfd(0, EFD_CLOEXEC);
    if (stopEvent < 0) {
        XCloseDisplay(server->display);
        throw std::runtime_error("eventfd failed");
    }
    // The handler is the whole process's; the old one is back when the watch
    // goes, before the toolkit opens the display here.
    server->previousHandler = XSetErrorHandler(ignoreErrors);
    server->pidAtom = XInternAtom(server->display, "_NET_WM_PID", False);
    XSelectInput(server->display, DefaultRootWindow(server->display), SubstructureNotifyMask);
    // Selected on the server before anything is launched.
    XSync(server->display, False);
    thread = std::jthread([this](std::stop_token stop) { run(stop); });
}

WindowMapWatch::~WindowMapWatch() {
    thread.request_stop();
    const std::uint64_t one = 1;
    if (::write(stopEvent, &one, sizeof one) < 0) std::terminate();
    thread.join();
    XCloseDisplay(server->display);
    XSetErrorHandler(server->previousHandler);
    ::close(stopEvent);
}

std::optional<WindowMapWatch::Clock::time_point> WindowMapWatch::mappedAt(
    pid_t pid, Clock::time_point since, Clock::time_point deadline) {
    std::unique_lock guard(lock);
    std::optional<Clock::time_point> found;
    changed.wait_until(guard, deadline, [&] {
        for (const Mapping& mapping : mappings) {
            if (mapping.at >= since &&
                std::ranges::find(mapping.lineage, pid) != mapping.lineage.end()) {
                found = mapping.at;
                return true;
            }
        }
        return false;
    });
    return found;
}

void WindowMapWatch::run(std::stop_token stop) {
    Display* display = server->display;
    while (!stop.stop_requested()) {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            // Menus and tooltips bypass the window manager; the frame does not.
            if (event.type == MapNotify && !event.xmap.override_redirect)
                record(event.xmap.window, Clock::now());
        }
        pollfd ready[] = {{ConnectionNumber(display), POLLIN, 0}, {stopEvent, POLLIN, 0}};
        if (::poll(ready, 2, -1) < 0 && errno != EINTR) return;
    }
}

void WindowMapWatch::record(unsigned long window, Clock::time_point at) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    pid_t owner = 0;
    if (XGetWindowProperty(server->display, window, server->pidAtom, 0, 1, False, XA_CARDINAL,
                           &type, &format, &count, &after, &data) == Success &&
        type == XA_CARDINAL && format == 32 && count == 1) {
        // Format 32 comes as a C long, whatever its width.
        owner = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data));
    }
    if (data) XFree(data);
    if (owner <= 0) return;

    Mapping mapping{at, {}};
    for (pid_t pid = owner; pid > 1 && mapping.lineage.size() < 64; pid = parentOf(pid))
        mapping.lineage.push_back(pid);
    {
        std::lock_guard guard(lock);
        mappings.push_back(std::move(mapping));
    }
    changed.notify_all();
}
