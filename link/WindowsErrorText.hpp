#pragma once
// The system's text for a Win32 error code, without its trailing line break.
#if defined(_WIN32)

#include <windows.h>

#include <string>

namespace lumvara {

inline std::string windowsErrorText(DWORD code) {
    char text[256] = "";
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                   text, sizeof text, nullptr);
    std::string message = text;
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r'))
        message.pop_back();
    return message;
}

}  // namespace lumvara

#endif
