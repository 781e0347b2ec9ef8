#include "app/LumvaraApp.hpp"

wxIMPLEMENT_APP(LumvaraApp);
