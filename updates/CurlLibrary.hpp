#pragma once
// libcurl, loaded when the first web query runs instead of when the program
// starts: mapping and relocating it with its TLS, Kerberos, LDAP and SSH
// libraries would hold up every start of the window by about 10 ms
// (CurlLoaded.cpp). The Windows program links libcurl instead
// (CurlLinked.cpp); updates/CMakeLists.txt picks one.

#include <curl/curl.h>

namespace lumvara {

struct CurlLibrary {
    CURLcode (*globalInit)(long flags);
    CURL* (*easyInit)();
    CURLcode (*easySetopt)(CURL* handle, CURLoption option, ...);
    CURLcode (*easyPerform)(CURL* handle);
    CURLcode (*easyGetinfo)(CURL* handle, CURLINFO info, ...);
    void (*easyCleanup)(CURL* handle);
};

// The library, loaded and globally initialised once, from any thread; nothing
// when it cannot be loaded. It is never unloaded.
const CurlLibrary* curlLibrary();

}  // namespace lumvara
