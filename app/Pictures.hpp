#pragma once
// The window's pictures, read from the program's directory: each as a
// bundle of its file and the twice as large "@2x" file beside it, so that
// wx hands the toolkit a sharp bitmap at scale 2 (and scales the nearer one
// for other scales). GUI thread only.

#include <wx/bmpbndl.h>
#include <wx/string.h>

namespace lumvara {

// <dir>/<name>.png with <dir>/<name>@2x.png. Without the 2x file the bundle
// holds the 1x one alone (wx enlarges it); without the 1x file it is empty.
// A missing or unreadable file is logged.
wxBitmapBundle loadPicture(const wxString& dir, const wxString& name);

}  // namespace lumvara
