#include "app/AccessibleNames.hpp"

#include <wx/control.h>
#include <wx/statbox.h>
#include <wx/string.h>
#include <wx/window.h>

#ifdef __WXGTK__
#include <gtk/gtk-a11y.h>
#include <gtk/gtk.h>
#endif

namespace lumvara {

namespace accessible {

#ifdef __WXGTK__

namespace {

// The ATK object of the widget that takes the input: a list box's tree view
// rather than its scrolled window.
AtkObject* accessibleOf(wxWindow& window) {
    return gtk_widget_get_accessible(window.GetConnectWidget());
}

// The box's frame: a static box's input widget is the area inside it.
GtkFrame* frameOf(wxWindow& box) {
    auto* widget = static_cast<GtkWidget*>(box.GetHandle());
    return GTK_IS_FRAME(widget) ? GTK_FRAME(widget) : nullptr;
}

// The ATK object that shows `label`'s text: a static box's caption, or the
// static text itself.
AtkObject* accessibleOfText(wxWindow& label) {
    GtkFrame* frame = frameOf(label);
    GtkWidget* caption = frame ? gtk_frame_get_label_widget(frame) : nullptr;
    return caption ? gtk_widget_get_accessible(caption) : accessibleOf(label);
}

void relate(AtkObject* from, AtkRelationType type, AtkObject* to, AtkRelationType inverse) {
    atk_object_add_relationship(from, type, to);
    atk_object_add_relationship(to, inverse, from);
}

// ATK computes an object's states in its class and has no per-object
// states, and the switch's widget stays the GtkButton of a wxBitmapButton.
// So GtkButtonAccessible's class gets a ref_state_set that adds a switch's
// state to what the class computed, for the objects marked as switches, and
// leaves every other button (and every subclass chaining up to it) as it
// was.
enum class SwitchMark { Off = 1, On = 2 };

GQuark switchQuark() {
    static const GQuark quark = g_quark_from_static_string("lumvara-switch");
    return quark;
}

AtkStateSet* (*buttonStates)(AtkObject*) = nullptr;

AtkStateSet* switchStates(AtkObject* object) {
    AtkStateSet* states = buttonStates(object);
    const auto mark = static_cast<SwitchMark>(
        GPOINTER_TO_INT(g_object_get_qdata(G_OBJECT(object), switchQuark())));
    if (states && (mark == SwitchMark::Off || mark == SwitchMark::On)) {
        atk_state_set_add_state(states, ATK_STATE_CHECKABLE);
        if (mark == SwitchMark::On) {
            atk_state_set_add_state(states, ATK_STATE_CHECKED);
            atk_state_set_add_state(states, ATK_STATE_PRESSED);
        }
    }
    return states;
}

void reportSwitchStates() {
    if (buttonStates) return;
    auto* buttonClass = ATK_OBJECT_CLASS(g_type_class_ref(GTK_TYPE_BUTTON_ACCESSIBLE));
    buttonStates = buttonClass->ref_state_set;
    buttonClass->ref_state_set = switchStates;
}

void markSwitch(AtkObject* object, SwitchMark mark) {
    g_object_set_qdata(G_OBJECT(object), switchQuark(), GINT_TO_POINTER(static_cast<int>(mark)));
}

}  // namespace

void labelWith(wxWindow& control, wxWindow& label) {
    AtkObject* controlObject = accessibleOf(control);
    const auto* text = wxDynamicCast(&label, wxControl);
    if (text) {
        // A label wrapped to fit is still one name, for it and its control.
        wxString name = text->GetLabelText();
        name.Replace("\n", " ");
        atk_object_set_name(controlObject, name.utf8_str());
        atk_object_set_name(accessibleOfText(label), name.utf8_str());
    }
    relate(controlObject, ATK_RELATION_LABELLED_BY, accessibleOfText(label),
           ATK_RELATION_LABEL_FOR);
}

void captionWith(wxWindow& status, wxStaticBox& box) {
    relate(accessibleOf(status), ATK_RELATION_LABELLED_BY, accessibleOfText(box),
           ATK_RELATION_LABEL_FOR);
}

void captionBox(wxStaticBox& box) {
    GtkFrame* frame = frameOf(box);
    GtkWidget* caption = frame ? gtk_frame_get_label_widget(frame) : nullptr;
    if (caption)
        relate(gtk_widget_get_accessible(GTK_WIDGET(frame)), ATK_RELATION_LABELLED_BY,
               gtk_widget_get_accessible(caption), ATK_RELATION_LABEL_FOR);
}

void describeWith(wxWindow& control, wxWindow& detail) {
    relate(accessibleOf(control), ATK_RELATION_DESCRIBED_BY, accessibleOf(detail),
           ATK_RELATION_DESCRIPTION_FOR);
}

void presentAsSwitch(wxWindow& button, const wxString& name) {
    AtkObject* object = accessibleOf(button);
    atk_object_set_role(object, ATK_ROLE_TOGGLE_BUTTON);
    atk_object_set_name(object, name.utf8_str());
    if (!GTK_IS_BUTTON_ACCESSIBLE(object)) return;
    reportSwitchStates();
    markSwitch(object, SwitchMark::Off);
}

void switchChanged(wxWindow& button, bool on) {
    AtkObject* object = accessibleOf(button);
    const auto mark = static_cast<SwitchMark>(
        GPOINTER_TO_INT(g_object_get_qdata(G_OBJECT(object), switchQuark())));
    const SwitchMark now = on ? SwitchMark::On : SwitchMark::Off;
    // A report that repeats the value is not news to a screen reader.
    if (mark == now || (mark != SwitchMark::Off && mark != SwitchMark::On)) return;
    markSwitch(object, now);
    atk_object_notify_state_change(object, ATK_STATE_CHECKED, on);
    atk_object_notify_state_change(object, ATK_STATE_PRESSED, on);
}

#else

void labelWith(wxWindow&, wxWindow&) {}
void captionWith(wxWindow&, wxStaticBox&) {}
void captionBox(wxStaticBox&) {}
void describeWith(wxWindow&, wxWindow&) {}
void presentAsSwitch(wxWindow&, const wxString&) {}
void switchChanged(wxWindow&, bool) {}

#endif

}  // namespace accessible

}  // namespace lumvara
