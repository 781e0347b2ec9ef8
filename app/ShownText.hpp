#pragma once
// How the window shows text that came from outside (the dongle's port,
// version and device names, the vendor's version). GUI thread.

#include <string_view>

#include <wx/string.h>

#include "protocol/OutsideText.hpp"

namespace lumvara {

// `utf8` with each control character and stray byte shown as U+FFFD: a line
// break cannot make a label taller, nor an escape sequence reach the toolkit.
// A control's label takes it through SetLabelText, so that "&" is shown as
// itself rather than taken for a mnemonic.
inline wxString shownText(std::string_view utf8) {
    return wxString::FromUTF8(shownOutsideText(utf8));
}

}  // namespace lumvara
