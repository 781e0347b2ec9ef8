#include <windows.h>

#include <string>
#include <vector>

#include "autostart/Autostart.hpp"

namespace lumvara {

namespace {

constexpr const wchar_t* RUN_KEY = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const wchar_t* VALUE_NAME = L"Lumvara";

std::wstring programPath() {
    std::vector<wchar_t> path(MAX_PATH);
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length < path.size()) return std::wstring(path.data(), length);
        path.resize(path.size() * 2);
    }
}

std::string systemMessage(LONG code) {
    char* text = nullptr;
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(code), MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
        reinterpret_cast<char*>(&text), 0, nullptr);
    std::string message = length ? std::string(text, length) : "error " + std::to_string(code);
    if (text) LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                                message.back() == ' ' || message.back() == '.'))
        message.pop_back();
    return message;
}

// Closes the key on every way out.
class RunKey {
  public:
    explicit RunKey(REGSAM access)
        : status(RegCreateKeyExW(HKEY_CURRENT_USER, RUN_KEY, 0, nullptr, 0, access, nullptr, &key,
                                 nullptr)) {}
    ~RunKey() {
        if (status == ERROR_SUCCESS) RegCloseKey(key);
    }
    RunKey(const RunKey&) = delete;
    RunKey& operator=(const RunKey&) = delete;

    HKEY key = nullptr;
    const LONG status;
};

std::string failure(const char* what, LONG status) {
    return std::string(what) +
           " HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\"
           "CurrentVersion\\Run\\Lumvara: " +
           systemMessage(status);
}

}  // namespace

bool startsAtLogin() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, RUN_KEY, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return false;
    DWORD type = 0;
    const LONG status = RegQueryValueExW(key, VALUE_NAME, nullptr, &type, nullptr, nullptr);
    RegCloseKey(key);
    return status == ERROR_SUCCESS && (type == REG_SZ || type == REG_EXPAND_SZ);
}

std::optional<std::string> setStartAtLogin(bool on) {
    const RunKey run(KEY_SET_VALUE);
    if (run.status != ERROR_SUCCESS) return failure("Could not open", run.status);
    if (!on) {
        const LONG status = RegDeleteValueW(run.key, VALUE_NAME);
        if (status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND) return std::nullopt;
        return failure("Could not remove", status);
    }
    std::wstring command = L"\"" + programPath() + L"\" ";
    for (const char* c = HIDDEN_ARGUMENT; *c; ++c)
        command += static_cast<wchar_t>(*c);
    const LONG status = RegSetValueExW(run.key, VALUE_NAME, 0, REG_SZ,
                                       reinterpret_cast<const BYTE*>(command.c_str()),
                                       static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
    if (status != ERROR_SUCCESS) return failure("Could not write", status);
    return std::nullopt;
}

}  // namespace lumvara
