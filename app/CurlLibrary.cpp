/*
 * Loads libcurl at run time and hands out a table of its functions, or null when the library, one
 * of the functions or its global initialisation fails. The first call of curlLibrary does the work
 * through load; later calls return the same answer, so a failure is not retried.
 */
#include "app/CurlLibrary.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace {

#if defined(_WIN32)
constexpr const char* LIBRARY_NAMES[] = {"libcurl.dll", "libcurl-x64.dll"};
#elif defined(__APPLE__)
constexpr const char* LIBRARY_NAMES[] = {"libcurl.4.dylib"};
#else
constexpr const char* LIBRARY_NAMES[] = {"libcurl.so.4"};
#endif

// Has no destructor that unloads the library: the function pointers taken from it must stay valid
// after the object has gone.
class LoadedLibrary {
  public:
    LoadedLibrary() {
        for (const char* name : LIBRARY_NAMES) {
#ifdef _WIN32
            handle = LoadLibraryA(name);
#else
            // RTLD_NOW makes unresolved symbols fail here rather than at a later call; RTLD_LOCAL
            // keeps libcurl's symbols from resolving those of libraries loaded afterwards.
            handle = dlopen(name, RTLD_NOW | RTLD_LOCAL);
#endif
            if (handle) return;
        }
    }

    bool loaded() const {
        return handle != nullptr;
    }

    // Needs a loaded library. The type comes from the field passed in and is not checked against
    // the symbol, so field and name must match.
    template <typename Function>
    bool find(Function& function, const char* symbol) const {
#ifdef _WIN32
        function = reinterpret_cast<Function>(GetProcAddress(handle, symbol));
#else
        function = reinterpret_cast<Function>(dlsym(handle, symbol));
#endif
        return function != nullptr;
    }

  private:
#ifdef _WIN32
    HMODULE handle = nullptr;
#else
    void* handle = nullptr;
#endif
};

const CurlLibrary* load() {
    const LoadedLibrary library;
    if (!library.loaded()) return nullptr;
    // Static, because the returned pointer outlives this call.
    static CurlLibrary curl;
    const bool complete = library.find(curl.globalInit, "curl_global_init") &&
                          library.find(curl.easyInit, "curl_easy_init") &&
                          library.find(curl.easySetopt, "curl_easy_setopt") &&
                          library.find(curl.easyPerform, "curl_easy_perform") &&
                          library.find(curl.easyGetinfo, "curl_easy_getinfo") &&
                          library.find(curl.easyCleanup, "curl_easy_cleanup");
    // The order counts: globalInit is called only once every symbol was found, so never through a
    // null pointer.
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
