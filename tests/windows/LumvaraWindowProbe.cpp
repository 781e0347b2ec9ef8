// lumvara-window-probe ACTION: what a user does to the window of a running
// lumvara.exe, from outside its process, for the end-to-end scripts.
//   minimise  minimises the window, as its title bar button does
//   state     prints "shown", "minimised" or "hidden", and " foreground"
//             when it has the foreground
//   close     asks the window to close, as its close button does
// Exits 2 when there is not exactly one Lumvara window.

#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string_view>
#include <vector>

namespace {

BOOL CALLBACK collectFrame(HWND window, LPARAM frames) {
    wchar_t title[16] = L"";
    wchar_t className[32] = L"";
    GetWindowTextW(window, title, 16);
    GetClassNameW(window, className, 32);
    // wx's frames are of its own classes; the tray icon's window has no title.
    if (std::wcscmp(title, L"Lumvara") == 0 && std::wcsncmp(className, L"wxWindow", 8) == 0)
        reinterpret_cast<std::vector<HWND>*>(frames)->push_back(window);
    return TRUE;
}

const char* stateOf(HWND frame) {
    if (!IsWindowVisible(frame)) return "hidden";
    return IsIconic(frame) ? "minimised" : "shown";
}

}  // namespace

int main(int argc, char** argv) {
    const std::string_view action = argc == 2 ? argv[1] : "";
    if (action != "minimise" && action != "state" && action != "close") {
        std::fprintf(stderr, "usage: lumvara-window-probe minimise|state|close\n");
        return 2;
    }
    std::vector<HWND> frames;
    EnumWindows(collectFrame, reinterpret_cast<LPARAM>(&frames));
    if (frames.size() != 1) {
        std::fprintf(stderr, "lumvara-window-probe: %zu Lumvara windows\n", frames.size());
        return 2;
    }
    HWND frame = frames.front();
    if (action == "minimise") {
        ShowWindow(frame, SW_MINIMIZE);
    } else if (action == "close") {
        PostMessageW(frame, WM_CLOSE, 0, 0);
    } else {
        std::printf("%s%s\n", stateOf(frame), GetForegroundWindow() == frame ? " foreground" : "");
    }
    return 0;
}
