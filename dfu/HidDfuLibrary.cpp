// The system's HID upgrade library. On Windows it is HidDfu.dll in the
// application directory, loaded by its full path so that no other directory
// on the DLL search path can supply it, with each operation looked up by name.
// What we expect of its exports:
//
//   int __stdcall hidDfuConnect(unsigned short vid, unsigned short pid,
//                               unsigned short usage, unsigned short usagePage,
//                               unsigned long* count);
//   int __stdcall hidDfuUpgradeBin(const char* fileName);  // ANSI code page
//   int __stdcall hidDfuGetProgress(void);
//   int __stdcall hidDfuGetResult(void);
//   int __stdcall hidDfuDisconnect(void);

#include "dfu/HidDfu.hpp"

#include <windows.h>

#include "link/WindowsErrorText.hpp"

namespace lumvara {

namespace {

using ConnectFn = int(__stdcall*)(unsigned short, unsigned short, unsigned short, unsigned short,
                                  unsigned long*);
using UpgradeBinFn = int(__stdcall*)(const char*);
using QueryFn = int(__stdcall*)();

std::wstring widen(const std::string& utf8) {
    if (utf8.empty()) return {};
    const int size = static_cast<int>(utf8.size());
    const int length =
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, nullptr, 0);
    if (length <= 0) throw HidDfuError("HidDfu: not a UTF-8 path: " + utf8);
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, wide.data(), length);
    return wide;
}

// The library takes the file name in the ANSI code page. A name that code
// page cannot spell would reach it as some other file's name: refused.
std::string ansiFileName(const std::string& utf8) {
    const std::wstring wide = widen(utf8);
    if (wide.empty()) return {};
    const int size = static_cast<int>(wide.size());
    BOOL lossy = FALSE;
    const int length = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), size, nullptr,
                                           0, nullptr, &lossy);
    if (length <= 0 || lossy)
        throw HidDfuError("HidDfu: the firmware file name cannot be passed to the library: " +
                          utf8);
    std::string ansi(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), size, ansi.data(), length,
                        nullptr, nullptr);
    return ansi;
}

class WindowsHidDfu final : public HidDfu {
  public:
    explicit WindowsHidDfu(const std::string& appPath) {
        std::string path = appPath;
        if (!path.empty() && path.back() != '\\' && path.back() != '/') path += '\\';
        path += "HidDfu.dll";
        module = LoadLibraryExW(widen(path).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
        if (!module)
            throw HidDfuError("HidDfu: cannot load " + path + ": " +
                              windowsErrorText(GetLastError()));
        try {
            connect = entry<ConnectFn>("hidDfuConnect");
            upgradeBin = entry<UpgradeBinFn>("hidDfuUpgradeBin");
            getProgress = entry<QueryFn>("hidDfuGetProgress");
            getResult = entry<QueryFn>("hidDfuGetResult");
            disconnect = entry<QueryFn>("hidDfuDisconnect");
        } catch (...) {
            FreeLibrary(module);
            throw;
        }
    }
    // The module is not freed once it has been used: the library's own
    // threads may still be winding down after hidDfuDisconnect. A later
    // upgrade loads the same module again.
    ~WindowsHidDfu() override = default;

    void checkFileName(const std::string& fileName) override { ansiFileName(fileName); }
    Connection hidDfuConnect(std::uint16_t vid, std::uint16_t pid, std::uint16_t usage,
                             std::uint16_t usagePage) override {
        unsigned long count = 0;
        const int result = connect(vid, pid, usage, usagePage, &count);
        return {result, static_cast<int>(count)};
    }
    int hidDfuUpgradeBin(const std::string& fileName) override {
        return upgradeBin(ansiFileName(fileName).c_str());
    }
    int hidDfuGetProgress() override { return getProgress(); }
    int hidDfuGetResult() override { return getResult(); }
    int hidDfuDisconnect() override { return disconnect(); }

  private:
    template <typename Function>
    Function entry(const char* name) {
        const FARPROC address = GetProcAddress(module, name);
        if (!address) throw HidDfuError(std::string("HidDfu: the library has no ") + name);
        // Through void(*)(): the one function pointer type any other converts from cleanly.
        return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(address));
    }

    HMODULE module = nullptr;
    ConnectFn connect = nullptr;
    UpgradeBinFn upgradeBin = nullptr;
    QueryFn getProgress = nullptr;
    QueryFn getResult = nullptr;
    QueryFn disconnect = nullptr;
};

}  // namespace

std::unique_ptr<HidDfu> openHidDfu(const std::string& appPath) {
    return std::make_unique<WindowsHidDfu>(appPath);
}

}  // namespace lumvara
