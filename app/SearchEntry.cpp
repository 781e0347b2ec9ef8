/*
 * Turns the search button off through wx, then under GTK clears the primary icon if the handle is
 * a GtkEntry.
 */
#include "app/SearchEntry.hpp"

#include <wx/srchctrl.h>

#ifdef __WXGTK__
#include <gtk/gtk.h>
#endif

namespace lumvara {

void hideSearchButton(wxSearchCtrl& entry) {
    entry.ShowSearchButton(false);
#ifdef __WXGTK__
    if (GtkWidget* widget = entry.GetHandle(); widget && GTK_IS_ENTRY(widget))
        gtk_entry_set_icon_from_icon_name(GTK_ENTRY(widget), GTK_ENTRY_ICON_PRIMARY, nullptr);
#endif
}

}  // namespace lumvara
