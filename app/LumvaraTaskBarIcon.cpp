#include "app/LumvaraTaskBarIcon.hpp"

#include <cstdint>

#include <wx/bmpbndl.h>
#include <wx/filename.h>
#include <wx/image.h>
#include <wx/intl.h>
#include <wx/menu.h>

#include "app/ShownText.hpp"
#include "autostart/Autostart.hpp"
#include "protocol/VeskLog.hpp"
#ifdef LUMVARA_SESSION_BUS
#include "desktop/SessionBus.hpp"
#include "desktop/StatusNotifierItem.hpp"
#endif

namespace lumvara {

#ifndef LUMVARA_SESSION_BUS
// Without the session bus (Windows, macOS) the item never exists.
class StatusNotifierItem {};
#endif

namespace {

#ifdef LUMVARA_SESSION_BUS
constexpr const char* CONNECTED_ICON = "com.tarnwick.Lumvara-symbolic";
constexpr const char* NOT_CONNECTED_ICON = "com.tarnwick.Lumvara-disconnected-symbolic";
// Bigger images are never drawn in a panel, and every host's Get carries all.
constexpr int LARGEST_PIXMAP = 64;

// The application's own icons for hosts that find no icon by name; grey and
// faint while no dongle is there.
std::vector<StatusNotifierItem::Pixmap> pixmapsOf(const wxIconBundle& icons, bool connected) {
    std::vector<StatusNotifierItem::Pixmap> pixmaps;
    for (size_t i = 0; i < icons.GetIconCount(); ++i) {
        const wxIcon icon = icons.GetIconByIndex(i);
        if (!icon.IsOk() || icon.GetWidth() > LARGEST_PIXMAP) continue;
        wxImage image = wxBitmap(icon).ConvertToImage();
        if (!image.IsOk()) continue;
        if (!connected) image = image.ConvertToGreyscale();
        StatusNotifierItem::Pixmap pixmap{image.GetWidth(), image.GetHeight(), {}};
        pixmap.argb.reserve(static_cast<size_t>(pixmap.width) * pixmap.height * 4);
        for (int y = 0; y < pixmap.height; ++y)
            for (int x = 0; x < pixmap.width; ++x) {
                const int alpha = image.HasAlpha() ? image.GetAlpha(x, y) : 255;
                pixmap.argb.push_back(static_cast<std::uint8_t>(connected ? alpha : alpha / 2));
                pixmap.argb.push_back(image.GetRed(x, y));
                pixmap.argb.push_back(image.GetGreen(x, y));
                pixmap.argb.push_back(image.GetBlue(x, y));
            }
        pixmaps.push_back(std::move(pixmap));
    }
    return pixmaps;
}

StatusNotifierItem::Look lookOf(const wxIconBundle& icons, bool connected) {
    return {connected ? CONNECTED_ICON : NOT_CONNECTED_ICON, pixmapsOf(icons, connected),
            (connected ? _("Tarnwick dongle connected") : _("Please insert your Tarnwick dongle"))
                .utf8_string()};
}
#endif

}  // namespace

LumvaraTaskBarIcon::LumvaraTaskBarIcon(TrayWindow* window, const wxIconBundle& icons,
                                       [[maybe_unused]] const wxString& appPath)
    : window(window), icons(icons) {
    Bind(wxEVT_MENU, &LumvaraTaskBarIcon::OnTaskBarActivate, this, SHOW_WINDOW);
    Bind(wxEVT_MENU, &LumvaraTaskBarIcon::OnTaskBarDeactivate, this, MINIMIZE_TO_TRAY);
    Bind(wxEVT_MENU, &LumvaraTaskBarIcon::OnTaskBarClose, this, QUIT);
    Bind(wxEVT_MENU, &LumvaraTaskBarIcon::OnIconActivated, this, ICON_ACTIVATED);
    Bind(wxEVT_MENU, &LumvaraTaskBarIcon::OnStartAtLogin, this, START_AT_LOGIN);
    // Windows tells a click and a double click apart, GTK's XEmbed icon
    // reports its click as the latter; either brings the window back, so
    // that the second click of a double click never hides it again.
    Bind(wxEVT_TASKBAR_LEFT_UP, &LumvaraTaskBarIcon::OnIconClicked, this);
    Bind(wxEVT_TASKBAR_LEFT_DCLICK, &LumvaraTaskBarIcon::OnIconClicked, this);
#ifdef LUMVARA_SESSION_BUS
    if (GDBusConnection* bus = session_bus::connection()) {
        StatusNotifierItem::Settings settings{
            "lumvara",
            "Lumvara",
            wxFileName(appPath, "icons").GetFullPath().utf8_string(),
            {{SHOW_WINDOW, _("Show Window").utf8_string()},
             {MINIMIZE_TO_TRAY, _("Minimize to System Tray").utf8_string()},
             {START_AT_LOGIN, _("Start at login").utf8_string(), [] { return startsAtLogin(); }},
             {QUIT, _("Quit").utf8_string()}},
            lookOf(icons, connected)};
        // The host's calls are answered first and acted on after, from the
        // event loop: Quit takes this object and the item away.
        StatusNotifierItem::Callbacks callbacks{[this] { queueMenu(ICON_ACTIVATED); },
                                                [this](int id) { queueMenu(id); },
                                                [this] { followTrays(true); }};
        item = std::make_unique<StatusNotifierItem>(bus, std::move(settings), std::move(callbacks));
    }
#endif
    followTrays(false);
}

LumvaraTaskBarIcon::~LumvaraTaskBarIcon() = default;

bool LumvaraTaskBarIcon::trayAvailable() {
    return wxTaskBarIcon::IsAvailable();
}

bool LumvaraTaskBarIcon::inTray() const {
#ifdef LUMVARA_SESSION_BUS
    if (item && item->available()) return true;
#endif
    return trayAvailable() && IsIconInstalled();
}

void LumvaraTaskBarIcon::followTrays(bool changed) {
    if (dismissed) return;
#ifdef LUMVARA_SESSION_BUS
    const bool statusNotifier = item && item->available();
    // At the start a watcher that has not answered yet is given the time
    // to: the XEmbed icon first and the item a moment later would flicker.
    const bool waiting = !changed && item && item->watcherPresent();
#else
    const bool statusNotifier = false;
    const bool waiting = false;
#endif
    // One icon, never both: an XEmbed tray beside a StatusNotifierWatcher
    // (XFCE, Cinnamon) would show it twice.
    if (statusNotifier || waiting) {
        if (IsIconInstalled()) RemoveIcon();
    } else if (trayAvailable() && !IsIconInstalled()) {
        setWxIcon();
    }
    const bool nowInTray = inTray();
    // Said only of a change: at the start the window's lines are its own.
    const bool told = changed && nowInTray != wasInTray;
    wasInTray = nowInTray;
    if (!told) return;
    window->followTray();
    veskLog(nowInTray ? "LumvaraTaskBarIcon: in the tray" : "LumvaraTaskBarIcon: no tray");
    // The tray that held the hidden window has gone: nothing else would
    // bring the window back.
    if (!nowInTray && !window->isShownNow()) window->bringForward({});
}

void LumvaraTaskBarIcon::setWxIcon() {
    if (icons.IsEmpty()) return;
    SetIcon(wxBitmapBundle::FromIconBundle(icons),
            "Lumvara\n" + (connected ? _("Tarnwick dongle connected")
                                     : _("Please insert your Tarnwick dongle")));
}

void LumvaraTaskBarIcon::showConnected(bool nowConnected) {
    if (nowConnected == connected || dismissed) return;
    connected = nowConnected;
#ifdef LUMVARA_SESSION_BUS
    if (item) item->setLook(lookOf(icons, connected));
#endif
    if (IsIconInstalled()) setWxIcon();
}

void LumvaraTaskBarIcon::dismiss() {
    dismissed = true;
    item.reset();
    if (IsIconInstalled()) RemoveIcon();
}

void LumvaraTaskBarIcon::queueMenu(int id) {
    QueueEvent(new wxCommandEvent(wxEVT_MENU, id));
}

wxMenu* LumvaraTaskBarIcon::CreatePopupMenu() {
    auto* menu = new wxMenu;
    menu->Append(SHOW_WINDOW, _("Show Window"));
    menu->Append(MINIMIZE_TO_TRAY, _("Minimize to System Tray"));
    menu->AppendCheckItem(START_AT_LOGIN, _("Start at login"))->Check(startsAtLogin());
    menu->Append(QUIT, _("Quit"));
    return menu;
}

void LumvaraTaskBarIcon::OnStartAtLogin(wxCommandEvent&) {
    if (dismissed) return;
    const bool on = !startsAtLogin();
    if (const std::optional<std::string> failure = setStartAtLogin(on)) {
        veskLog({"LumvaraTaskBarIcon: start at login not changed: ", escapedForLog(*failure)});
        window->update_status_bar(_("Start at login could not be changed: ") + shownText(*failure));
        return;
    }
    veskLog(on ? "LumvaraTaskBarIcon: starts at login" : "LumvaraTaskBarIcon: no start at login");
}

void LumvaraTaskBarIcon::OnTaskBarClose(wxCommandEvent&) {
    if (dismissed) return;
    window->closeWindow();
}

void LumvaraTaskBarIcon::OnTaskBarActivate(wxCommandEvent&) {
    if (dismissed) return;
    window->bringForward(takeActivationToken());
}

void LumvaraTaskBarIcon::OnIconActivated(wxCommandEvent& event) {
    if (dismissed) return;
    // Taken either way: a token is good for one activation only.
    const std::string token = takeActivationToken();
    if (window->isShownNormally() && inTray())
        OnTaskBarDeactivate(event);
    else
        window->bringForward(token);
}

void LumvaraTaskBarIcon::OnIconClicked(wxTaskBarIconEvent&) {
    if (dismissed) return;
    window->bringForward({});
}

std::string LumvaraTaskBarIcon::takeActivationToken() {
#ifdef LUMVARA_SESSION_BUS
    if (item) return item->takeActivationToken();
#endif
    return {};
}

void LumvaraTaskBarIcon::OnTaskBarDeactivate(wxCommandEvent&) {
    if (dismissed || !window->isShownNow()) return;
    window->hideInTray();
    veskLog("LumvaraTaskBarIcon: window hidden in the tray");
}

}  // namespace lumvara
