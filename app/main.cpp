#include <cstdio>
#include <cstdlib>

#include "app/LumvaraApp.hpp"

#ifdef __WXMSW__
wxIMPLEMENT_APP(LumvaraApp);
#else
wxIMPLEMENT_APP_NO_MAIN(LumvaraApp);

int main(int argc, char** argv) {
    const int status = wxEntry(argc, argv);
    // The link thread is never joined and may be inside a read or the web
    // query: end here rather than run exit-time clean-up (OpenSSL's, static
    // destructors) under its feet. Every diagnostic line is flushed already.
    std::fflush(nullptr);
    std::_Exit(status);
}
#endif
