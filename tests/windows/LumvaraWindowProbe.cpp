// lumvara-window-probe ACTION: what a user does to the window of a running
// lumvara.exe, from outside its process, for the end-to-end scripts.
//   minimise  minimises the window, as its title bar button does
//   state     prints "shown", "minimised" or "hidden", and " foreground"
//             when it has the foreground
//   close     asks the window to close, as its close button does
//   hang      plays a Lumvara that never quits: it holds the single-instance
//             window, answers nothing, and runs until it is killed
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

// A window of app/msw/WindowsInstance.cpp's class, with no Lumvara behind it.
int hang() {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"com.tarnwick.Lumvara.Instance";
    if (!RegisterClassExW(&windowClass) ||
        !CreateWindowExW(0, windowClass.lpszClassName, L"Lumvara", 0, 0, 0, 0, 0, HWND_MESSAGE,
                         nullptr, windowClass.hInstance, nullptr)) {
        std::fprintf(stderr, "lumvara-window-probe: no window, error %lu\n", GetLastError());
        return 1;
    }
    std::printf("holding the window\n");
    std::fflush(stdout);
    // Messages are not even read: a request's sender meets a hung window.
    Sleep(INFINITE);
    return 0;
}

int main(int argc, char** argv) {
    const std::string_view action = argc == 2 ? argv[1] : "";
    if (action != "minimise" && action != "state" && action != "close" && action != "hang") {
        std::fprintf(stderr, "usage: lumvara-window-probe minimise|state|close|hang\n");
        return 2;
    }
    if (action == "hang") return hang();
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
