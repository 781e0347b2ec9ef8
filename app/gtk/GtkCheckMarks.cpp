#include "app/gtk/GtkCheckMarks.hpp"

#include <gtk/gtk.h>

#include <cstdlib>
#include <string_view>

namespace lumvara {

namespace {

// The theme's own rules name the SVG first and these pictures second, for a
// GTK without SVG support; the pictures are in GTK's resources.
constexpr const char* CHECK_MARK_RULES =
    "check:checked { -gtk-icon-source: -gtk-recolor(url(\"resource:///org/gtk/libgtk/theme/"
    "Adwaita/assets/check-symbolic.symbolic.png\")); }\n"
    "check:indeterminate { -gtk-icon-source: -gtk-recolor(url(\"resource:///org/gtk/libgtk/"
    "theme/Adwaita/assets/dash-symbolic.symbolic.png\")); }\n"
    "radio:checked { -gtk-icon-source: -gtk-recolor(url(\"resource:///org/gtk/libgtk/theme/"
    "Adwaita/assets/bullet-symbolic.symbolic.png\")); }\n"
    "radio:indeterminate { -gtk-icon-source: -gtk-recolor(url(\"resource:///org/gtk/libgtk/"
    "theme/Adwaita/assets/dash-symbolic.symbolic.png\")); }\n";

GtkCssProvider* installed = nullptr;
gulong themeHandler = 0;

// GTK_THEME, when set, is the theme ("Adwaita:dark" is Adwaita too).
bool adwaitaInUse(GtkSettings* settings) {
    if (const char* forced = std::getenv("GTK_THEME"); forced && *forced)
        return std::string_view(forced).substr(0, std::string_view(forced).find(':')) == "Adwaita";
    gchar* name = nullptr;
    g_object_get(settings, "gtk-theme-name", &name, nullptr);
    const bool adwaita = name && std::string_view(name) == "Adwaita";
    g_free(name);
    return adwaita;
}

// Pictures drawn for scale 1 would be enlarged, and blurred, at scale 2.
bool unscaled() {
    GdkWindow* root = gdk_get_default_root_window();
    return root && gdk_window_get_scale_factor(root) == 1;
}

void follow(GtkSettings* settings) {
    GdkScreen* screen = gdk_screen_get_default();
    const bool wanted = adwaitaInUse(settings) && unscaled();
    if (wanted && !installed) {
        installed = gtk_css_provider_new();
        gtk_css_provider_load_from_data(installed, CHECK_MARK_RULES, -1, nullptr);
        // The theme's rules come in at the settings' priority; a user's own
        // style sheet still comes after these.
        gtk_style_context_add_provider_for_screen(screen, GTK_STYLE_PROVIDER(installed),
                                                  GTK_STYLE_PROVIDER_PRIORITY_SETTINGS + 1);
    } else if (!wanted && installed) {
        gtk_style_context_remove_provider_for_screen(screen, GTK_STYLE_PROVIDER(installed));
        g_clear_object(&installed);
    }
}

void themeChanged(GtkSettings* settings, GParamSpec*, gpointer) {
    follow(settings);
}

}  // namespace

void useCheckMarkPictures() {
    GtkSettings* settings = gtk_settings_get_default();
    if (!settings || !gdk_screen_get_default()) return;
    follow(settings);
    // Once per process: a second application object in the same process
    // (as in the tests) finds the rules already following the theme.
    if (!themeHandler)
        themeHandler =
            g_signal_connect(settings, "notify::gtk-theme-name", G_CALLBACK(themeChanged), nullptr);
}

}  // namespace lumvara
