#include "app/LumvaraApp.hpp"

#ifdef LUMVARA_SESSION_BUS
wxIMPLEMENT_APP_NO_MAIN(lumvara::LumvaraApp);

int main(int argc, char** argv) {
    // A second start ends here, before the toolkit is loaded: bringing the
    // running window forward then takes milliseconds.
    if (const std::optional<int> handedOver = lumvara::LumvaraApp::handOverToRunning())
        return *handedOver;
    return wxEntry(argc, argv);
}
#else
wxIMPLEMENT_APP(lumvara::LumvaraApp);
#endif
