/*
 * Points output streams that lead nowhere at the parent's console, and leaves redirected ones
 * alone.
 */
#include "app/msw/WindowsConsole.hpp"

#include <windows.h>

#include <cstdio>

namespace lumvara {

namespace {

bool leadsSomewhere(DWORD stream) {
    HANDLE handle = GetStdHandle(stream);
    return handle != nullptr && handle != INVALID_HANDLE_VALUE &&
           GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

}  // namespace

void reachParentConsole() {
    const bool output = leadsSomewhere(STD_OUTPUT_HANDLE);
    const bool errors = leadsSomewhere(STD_ERROR_HANDLE);
    if (output && errors) return;
    // Fails when the parent has no console; the streams then stay as they were.
    if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;
    // Unbuffered, so that text appears at once.
    if (!output && std::freopen("CONOUT$", "w", stdout)) std::setvbuf(stdout, nullptr, _IONBF, 0);
    if (!errors && std::freopen("CONOUT$", "w", stderr)) std::setvbuf(stderr, nullptr, _IONBF, 0);
}

}  // namespace lumvara
