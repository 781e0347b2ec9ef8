/*
 * Takes a control's font from the GTK style it already has, and asks wx when there is no widget,
 * no font or a special state.
 */
#include "app/gtk/GtkFonts.hpp"

#include <gtk/gtk.h>

#include <wx/fontutil.h>
#include <wx/window.h>

namespace lumvara {

wxFont styledFont(const wxWindow& control) {
    GtkWidget* widget = control.GetHandle();
    if (!widget) return control.GetFont();
    GtkStyleContext* style = gtk_widget_get_style_context(widget);
    const GtkStateFlags state = gtk_style_context_get_state(style);
    // The text's direction is no state of the style's.
    constexpr int DIRECTIONS = GTK_STATE_FLAG_DIR_LTR | GTK_STATE_FLAG_DIR_RTL;
    if ((state & ~DIRECTIONS) != 0) return control.GetFont();
    wxNativeFontInfo info;
    // GTK hands over a description of its own making, which `info` owns and frees.
    gtk_style_context_get(style, state, GTK_STYLE_PROPERTY_FONT, &info.description, nullptr);
    return info.description ? wxFont(info) : control.GetFont();
}

}  // namespace lumvara
