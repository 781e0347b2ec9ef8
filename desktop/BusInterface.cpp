/*
 * Turns the property and method tables into working calls: status fields become D-Bus values and
 * back, and method arguments are unpacked and handed to DongleControl. The member pointer in a
 * table row picks the D-Bus type through std::visit, so building, storing and the compile-time
 * signature check branch on the same C++ types and have to be extended together. A handler returns
 * either an immediate refusal or an empty one, and in the second case the outcome travels through
 * `done`. Lookups by name give null when nothing matches.
 */
#include "desktop/BusInterface.hpp"

#include <gio/gio.h>

#include <algorithm>
#include <type_traits>

namespace lumvara {

namespace {

// Left undefined in general, so that only a pointer to a DongleStatus member has a Type.
template <typename T>
struct MemberType;
template <typename T>
struct MemberType<T DongleStatus::*> {
    using Type = T;
};

// The D-Bus signature a field is offered as.
constexpr std::string_view signatureOf(const StatusField& field) {
    return std::visit(
        [](auto member) -> std::string_view {
            if constexpr (std::is_same_v<decltype(member), std::monostate>) {
                return "";
            } else {
                using Type = typename MemberType<decltype(member)>::Type;
                // These are separate ifs with no final else: a property whose field type has no
                // line here would run off the end, which keeps the static_assert below from
                // compiling.
                if constexpr (std::is_same_v<Type, bool>) return "b";
                if constexpr (std::is_same_v<Type, std::uint8_t>) return "y";
                if constexpr (std::is_same_v<Type, std::int16_t>) return "n";
                if constexpr (std::is_same_v<Type, std::string>) return "s";
                if constexpr (std::is_same_v<Type, std::vector<std::string>>) return "as";
            }
        },
        field);
}

// A field is offered as the type its property names.
static_assert(std::ranges::all_of(BUS_PROPERTIES, [](const BusProperty& property) {
    // A property without a status field has the signature "" here, so it is let through rather
    // than compared with its type.
    return !property.fromStatus() || signatureOf(property.field) == property.type;
}));

// `&s` borrows the text instead of copying it, so the view is good only while `parameters` lives.
// Handlers make a std::string of it before they hand it on.
std::string_view textArgument(GVariant* parameters) {
    const gchar* text = nullptr;
    g_variant_get(parameters, "(&s)", &text);
    return text;
}

guint32 rowArgument(GVariant* parameters) {
    guint32 index = 0;
    g_variant_get(parameters, "(u)", &index);
    return index;
}

// The key is the one text that is never handed on for the log.
const BusMethod BUS_METHODS[] = {
    {"SetAudioMode", "(y)",
     [](const MethodTarget& target, GVariant* parameters, CommandDone done) -> MethodRefusal {
         guchar mode = 0;
         g_variant_get(parameters, "(y)", &mode);
         return {target.control.setAudioMode(mode, std::move(done)), {}};
     }},
    {"SetBroadcastName", "(s)",
     [](const MethodTarget& target, GVariant* parameters, CommandDone done) -> MethodRefusal {
         // The command gets its own copy. The view returned beside the result still points into
         // `parameters`, so the caller has to use it before those go away.
         const std::string_view name = textArgument(parameters);
         return {target.control.setBroadcastName(std::string(name), std::move(done)), name};
     }},
    {"SetBroadcastKey", "(s)",
     [](const MethodTarget& target, GVariant* parameters, CommandDone done) -> MethodRefusal {
         return {
             target.control.setBroadcastKey(std::string(textArgument(parameters)), std::move(done)),
             {}};
     }},
    {"SetSwitch", "(sb)",
     [](const MethodTarget& target, GVariant* parameters, CommandDone done) -> MethodRefusal {
         const gchar* name = nullptr;
         gboolean on = FALSE;
         g_variant_get(parameters, "(&sb)", &name, &on);
         return {target.control.setSwitch(name, on != FALSE, std::move(done)), name};
     }},
    {"AddDevice", "()",
     [](const MethodTarget& target, GVariant*, CommandDone done) -> MethodRefusal {
         return {target.control.addDevice(std::move(done)), {}};
     }},
    {"ToggleConnection", "(u)",
     [](const MethodTarget& target, GVariant* parameters, CommandDone done) -> MethodRefusal {
         return {target.control.toggleConnection(rowArgument(parameters), std::move(done)), {}};
     }},
    {"DeleteDevice", "(u)",
     [](const MethodTarget& target, GVariant* parameters, CommandDone done) -> MethodRefusal {
         return {target.control.deleteDevice(rowArgument(parameters), std::move(done)), {}};
     }},
    {"ClearDevices", "()",
     [](const MethodTarget& target, GVariant*, CommandDone done) -> MethodRefusal {
         return {target.control.clearDevices(std::move(done)), {}};
     }},
    {"Activate", "()",
     [](const MethodTarget& target, GVariant*, CommandDone done) -> MethodRefusal {
         // The dongle is not involved, so `done` is told here, before the handler returns; the
         // empty refusal then keeps the caller from answering a second time.
         target.activate({});
         done({CommandAnswer::Kind::Accepted});
         return {};
     }},
    {"ActivateWithToken", "(s)",
     [](const MethodTarget& target, GVariant* parameters, CommandDone done) -> MethodRefusal {
         target.activate(std::string(textArgument(parameters)));
         done({CommandAnswer::Kind::Accepted});
         return {};
     }},
};

// The result is floating. Ending the builder also releases what it holds, so no clearing is
// needed, and because the builder was given its type, an empty vector still makes a valid empty
// `as`.
GVariant* stringList(const std::vector<std::string>& texts) {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("as"));
    for (const std::string& text : texts)
        g_variant_builder_add(&builder, "s", text.c_str());
    return g_variant_builder_end(&builder);
}

}  // namespace

const BusProperty* findBusProperty(std::string_view name) {
    // The projected C string is compared with the string_view by content, so the match is exact
    // and case counts.
    const auto found = std::ranges::find(BUS_PROPERTIES, name, &BusProperty::name);
    return found == std::end(BUS_PROPERTIES) ? nullptr : found;
}

std::span<const BusMethod> busMethods() {
    return BUS_METHODS;
}

const BusMethod* findBusMethod(std::string_view name) {
    const auto found = std::ranges::find(BUS_METHODS, name, &BusMethod::name);
    return found == std::end(BUS_METHODS) ? nullptr : found;
}

// Reads the field through the member pointer and wraps it in the matching GVariant. For Rssi at
// -60 the pointer is to an int16_t, so the result is an `n` holding -60. Being floating, it is
// taken over by a consumer such as a builder; a caller that keeps it must sink it.
GVariant* statusValue(const BusProperty& property, const DongleStatus& status) {
    return std::visit(
        [&status](auto member) -> GVariant* {
            using Member = decltype(member);
            if constexpr (std::is_same_v<Member, std::monostate>) {
                return nullptr;
            } else {
                const auto& value = status.*member;
                using Type = std::remove_cvref_t<decltype(value)>;
                if constexpr (std::is_same_v<Type, bool>) return g_variant_new_boolean(value);
                if constexpr (std::is_same_v<Type, std::uint8_t>) return g_variant_new_byte(value);
                if constexpr (std::is_same_v<Type, std::int16_t>) return g_variant_new_int16(value);
                if constexpr (std::is_same_v<Type, std::string>)
                    return g_variant_new_string(value.c_str());
                if constexpr (std::is_same_v<Type, std::vector<std::string>>)
                    return stringList(value);
            }
        },
        property.field);
}

// Copies out of `value` and leaves the reference with the caller. The GVariant getters demand the
// exact type, so a value of another type must be turned away before this call. A property without
// a status field leaves `status` as it was.
void storeStatusValue(const BusProperty& property, GVariant* value, DongleStatus& status) {
    std::visit(
        [value, &status](auto member) {
            using Member = decltype(member);
            if constexpr (!std::is_same_v<Member, std::monostate>) {
                auto& field = status.*member;
                using Type = std::remove_cvref_t<decltype(field)>;
                if constexpr (std::is_same_v<Type, bool>) field = g_variant_get_boolean(value);
                if constexpr (std::is_same_v<Type, std::uint8_t>) field = g_variant_get_byte(value);
                if constexpr (std::is_same_v<Type, std::int16_t>)
                    field = g_variant_get_int16(value);
                if constexpr (std::is_same_v<Type, std::string>)
                    field = g_variant_get_string(value, nullptr);
                if constexpr (std::is_same_v<Type, std::vector<std::string>>) {
                    gsize count = 0;
                    // The array is newly allocated but its strings still belong to `value`:
                    // g_autofree releases the array alone, after assign has copied the texts.
                    g_autofree const gchar** texts = g_variant_get_strv(value, &count);
                    field.assign(texts, texts + count);
                }
            }
        },
        property.field);
}

// Callers tell refusals apart by this name, so the suffixes are part of the interface.
// RefusedByDongle, for one, becomes com.tarnwick.Lumvara1.Error.Refused, and a kind without a case
// keeps the suffix Failed.
std::string errorName(Refusal::Kind kind) {
    const char* suffix = "Failed";
    switch (kind) {
        case Refusal::Kind::NotConnected:
            suffix = "NotConnected";
            break;
        case Refusal::Kind::InvalidArgument:
            suffix = "InvalidArgument";
            break;
        case Refusal::Kind::NotAvailable:
            suffix = "NotAvailable";
            break;
        case Refusal::Kind::RefusedByDongle:
            suffix = "Refused";
            break;
        case Refusal::Kind::NoAnswer:
            suffix = "NoAnswer";
            break;
    }
    return std::string(lumvara_desktop::ERROR_PREFIX) + suffix;
}

}  // namespace lumvara
