// libcurl loaded at the first query (see CurlLibrary.hpp).

#include "updates/CurlLibrary.hpp"

#include <dlfcn.h>

namespace lumvara {

namespace {

#if defined(__APPLE__)
constexpr const char* LIBRARY_NAMES[] = {"libcurl.4.dylib"};
#else
constexpr const char* LIBRARY_NAMES[] = {"libcurl.so.4"};
#endif

class LoadedLibrary {
  public:
    LoadedLibrary() {
        for (const char* name : LIBRARY_NAMES) {
            handle = dlopen(name, RTLD_NOW | RTLD_LOCAL);
            if (handle) return;
        }
    }

    bool loaded() const { return handle != nullptr; }

    template <typename Function>
    bool find(Function& function, const char* symbol) const {
        function = reinterpret_cast<Function>(dlsym(handle, symbol));
        return function != nullptr;
    }

  private:
    void* handle = nullptr;
};

const CurlLibrary* load() {
    const LoadedLibrary library;
    if (!library.loaded()) return nullptr;
    static CurlLibrary curl;
    const bool complete = library.find(curl.globalInit, "curl_global_init") &&
                          library.find(curl.easyInit, "curl_easy_init") &&
                          library.find(curl.easySetopt, "curl_easy_setopt") &&
                          library.find(curl.easyPerform, "curl_easy_perform") &&
                          library.find(curl.easyGetinfo, "curl_easy_getinfo") &&
                          library.find(curl.easyCleanup, "curl_easy_cleanup");
    if (!complete || curl.globalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK) return nullptr;
    return &curl;
}

}  // namespace

const CurlLibrary* curlLibrary() {
    // curl_global_init is not thread-safe: a function-local static runs it
    // once, whichever thread queries first. No clean-up: another thread may
    // still query while the process exits.
    static const CurlLibrary* const library = load();
    return library;
}

}  // namespace lumvara
