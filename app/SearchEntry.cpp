#include "app/SearchEntry.hpp"

#include <wx/srchctrl.h>

#ifdef __WXGTK__
#include <gtk/gtk.h>
#endif

namespace lumvara {

#ifdef __WXGTK__
namespace {

// GTK's search entry sets its clear icon again at every change of its text;
// this runs after it.
void dropClearIcon(GtkEntry* entry, gpointer) {
    gtk_entry_set_icon_from_icon_name(entry, GTK_ENTRY_ICON_SECONDARY, nullptr);
}

}  // namespace
#endif

void hideSearchIcons(wxSearchCtrl& entry) {
    entry.ShowSearchButton(false);
    entry.ShowCancelButton(false);
#ifdef __WXGTK__
    if (GtkWidget* widget = entry.GetHandle(); widget && GTK_IS_ENTRY(widget)) {
        gtk_entry_set_icon_from_icon_name(GTK_ENTRY(widget), GTK_ENTRY_ICON_PRIMARY, nullptr);
        g_signal_connect_after(widget, "changed", G_CALLBACK(dropClearIcon), nullptr);
    }
#endif
}

}  // namespace lumvara
