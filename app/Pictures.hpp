#pragma once
// The window's pictures, read from the program's directory: each as a
// bundle of its file and the larger ones beside it ("@1.5x", "@2x"), so that
// wx hands the toolkit a sharp bitmap at 150 % and at scale 2 (and the
// nearest one at other scales). GUI thread only.

#include <wx/bmpbndl.h>
#include <wx/string.h>

namespace lumvara {

// <dir>/<name>.png with <dir>/<name>@1.5x.png and <dir>/<name>@2x.png. A
// larger file that is missing or not of its size is left out (wx then uses
// the nearest other one); without the 1x file the bundle is empty. A missing
// or unreadable file is logged. The larger files are decoded when a window
// first asks for their size.
wxBitmapBundle loadPicture(const wxString& dir, const wxString& name);

}  // namespace lumvara
