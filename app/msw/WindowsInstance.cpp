#include "app/msw/WindowsInstance.hpp"

#include <windows.h>

#include <chrono>
#include <string>
#include <utility>

#include "protocol/VeskLog.hpp"

namespace lumvara {

namespace {

// Local\: per session, as the message-only windows a start can find are.
constexpr wchar_t MUTEX_NAME[] = L"Local\\com.tarnwick.Lumvara";
constexpr wchar_t WINDOW_CLASS_NAME[] = L"com.tarnwick.Lumvara.Instance";
// A registered message rather than WM_APP: no other program's private
// message can be taken for the request.
constexpr wchar_t BRING_FORWARD_MESSAGE_NAME[] = L"com.tarnwick.Lumvara.BringForward";
// The installer's and the uninstaller's request (resources/windows/): they
// register the same name.
constexpr wchar_t QUIT_MESSAGE_NAME[] = L"com.tarnwick.Lumvara.Quit";

// The running one may be between its claim and its window (both started at
// once) or on its way out; it is looked for again this often, this long.
constexpr DWORD FIND_WINDOW_POLL_MS = 50;
constexpr auto FIND_WINDOW_FOR = std::chrono::seconds(5);
// A hung Lumvara must not hang the start that asks it.
constexpr UINT ANSWER_TIMEOUT_MS = 2000;

UINT bringForwardMessage() {
    static const UINT message = RegisterWindowMessageW(BRING_FORWARD_MESSAGE_NAME);
    return message;
}

UINT quitMessage() {
    static const UINT message = RegisterWindowMessageW(QUIT_MESSAGE_NAME);
    return message;
}

std::string errorCode() {
    return std::to_string(GetLastError());
}

LRESULT CALLBACK instanceWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(window, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    } else if (message != 0 && (message == bringForwardMessage() || message == quitMessage())) {
        const auto* requests = reinterpret_cast<const WindowsInstance::Requests*>(
            GetWindowLongPtrW(window, GWLP_USERDATA));
        if (!requests) return 0;
        if (message == quitMessage()) {
            veskLog("WindowsInstance: asked to quit");
            if (requests->quit) requests->quit();
        } else if (requests->bringForward) {
            requests->bringForward();
        }
        return 1;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// Ownership, also of a mutex whose owner ended without giving it back.
bool takeOwnership(HANDLE mutex) {
    switch (WaitForSingleObject(mutex, 0)) {
        case WAIT_OBJECT_0:
            return true;
        case WAIT_ABANDONED:
            veskLog("WindowsInstance: the last Lumvara ended without releasing its claim");
            return true;
        default:
            return false;
    }
}

void askToBringForward(HWND running) {
    // This start was just started by the user and may set the foreground;
    // the running one, asked from outside, may only with its leave.
    DWORD runningProcess = 0;
    GetWindowThreadProcessId(running, &runningProcess);
    if (runningProcess != 0) AllowSetForegroundWindow(runningProcess);
    DWORD_PTR answer = 0;
    if (!SendMessageTimeoutW(running, bringForwardMessage(), 0, 0, SMTO_ABORTIFHUNG | SMTO_BLOCK,
                             ANSWER_TIMEOUT_MS, &answer))
        veskLog({"WindowsInstance: the running Lumvara does not answer, error ", errorCode()});
}

}  // namespace

WindowsInstance::WindowsInstance(void* ownedMutex) : mutex(ownedMutex) {}

std::unique_ptr<WindowsInstance> WindowsInstance::claim() {
    HANDLE sessionMutex = CreateMutexW(nullptr, FALSE, MUTEX_NAME);
    // An elevated Lumvara's mutex may deny this start access: that one runs.
    const bool heldElsewhere = !sessionMutex && GetLastError() == ERROR_ACCESS_DENIED;
    if (!sessionMutex && !heldElsewhere) {
        veskLog({"WindowsInstance: no session mutex, error ", errorCode()});
        return std::unique_ptr<WindowsInstance>(new WindowsInstance(nullptr));
    }
    const auto deadline = std::chrono::steady_clock::now() + FIND_WINDOW_FOR;
    for (;;) {
        if (sessionMutex && takeOwnership(sessionMutex))
            return std::unique_ptr<WindowsInstance>(new WindowsInstance(sessionMutex));
        if (HWND running = FindWindowExW(HWND_MESSAGE, nullptr, WINDOW_CLASS_NAME, nullptr)) {
            askToBringForward(running);
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            veskLog("WindowsInstance: the running Lumvara shows no window");
            break;
        }
        Sleep(FIND_WINDOW_POLL_MS);
    }
    if (sessionMutex) CloseHandle(sessionMutex);
    return nullptr;
}

WindowsInstance::~WindowsInstance() {
    // The window first: from here on a later start finds none and, once the
    // mutex is free, becomes the running one itself.
    if (window) DestroyWindow(static_cast<HWND>(window));
    if (mutex) {
        ReleaseMutex(mutex);
        CloseHandle(mutex);
    }
}

void WindowsInstance::attach(Requests answered) {
    requests = std::move(answered);
    const HINSTANCE module = GetModuleHandleW(nullptr);
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = instanceWindowProcedure;
    windowClass.hInstance = module;
    windowClass.lpszClassName = WINDOW_CLASS_NAME;
    if (!RegisterClassExW(&windowClass) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        veskLog({"WindowsInstance: cannot register the window class, error ", errorCode()});
        return;
    }
    window = CreateWindowExW(0, WINDOW_CLASS_NAME, L"Lumvara", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                             module, &requests);
    if (!window) {
        veskLog({"WindowsInstance: cannot make the window, error ", errorCode()});
        return;
    }
    // An elevated Lumvara still hears an ordinary start. Quitting is left to
    // the installer and the uninstaller, which run elevated themselves.
    ChangeWindowMessageFilterEx(static_cast<HWND>(window), bringForwardMessage(), MSGFLT_ALLOW,
                                nullptr);
}

}  // namespace lumvara
