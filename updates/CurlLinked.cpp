#include "updates/CurlLibrary.hpp"

namespace lumvara {

// Linked in: the Windows program carries its own libcurl.
const CurlLibrary* curlLibrary() {
    // curl_global_init is not thread-safe: a function-local static runs it
    // once, whichever thread queries first. No clean-up: another thread may
    // still query while the process exits.
    static const CurlLibrary* const library = []() -> const CurlLibrary* {
        static const CurlLibrary curl{curl_global_init,  curl_easy_init,    curl_easy_setopt,
                                      curl_easy_perform, curl_easy_getinfo, curl_easy_cleanup};
        if (curl.globalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK) return nullptr;
        return &curl;
    }();
    return library;
}

}  // namespace lumvara
