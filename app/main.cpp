/*
 * Leaves the entry point and the application object to wxWidgets.
 */
#include "app/LumvaraApp.hpp"

wxIMPLEMENT_APP(lumvara::LumvaraApp);
