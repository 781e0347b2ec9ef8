// The seven switches and the broadcast name and key entries. Reports from the
// dongle are shown, never sent back: sending them would echo every feature
// report as commands, and a dongle that rejects a value would loop.

#include <wx/srchctrl.h>
#include <wx/textctrl.h>

#include "app/MainFrame.hpp"
#include "protocol/VeskLog.hpp"

namespace {

constexpr std::size_t MAX_NAME_BYTES = 30;
constexpr std::size_t MAX_KEY_BYTES = 16;

constexpr int ENCRYPTED = 1;
constexpr int PUBLIC_BROADCAST = 2;
constexpr int HIGH_QUALITY_MUSIC = 4;

bool withinLimit(const std::string& utf8, std::size_t maxBytes) {
    return !utf8.empty() && utf8.size() <= maxBytes;
}

}  // namespace

void MainFrame::preferLeaInd(int state) {
    preferLea->show(state == 1);
}

void MainFrame::broadcastModeInd(int state) {
    broadcastHighQuality->show((state & HIGH_QUALITY_MUSIC) != 0);
    publicBroadcast->show((state & PUBLIC_BROADCAST) != 0);
    broadcastEncrypt->show((state & ENCRYPTED) != 0);
}

void MainFrame::ledEnabledInd(int enabled) {
    led->show(enabled != 0);
}

void MainFrame::aptxLosslessEnabledInd(int enabled) {
    aptxLossless->show(enabled != 0);
}

void MainFrame::gattClientEnabledInd(int enabled) {
    gattClient->show(enabled != 0);
}

void MainFrame::broadcastNameInd(const std::string& name) {
    broadcastNameEntry->ChangeValue(wxString::FromUTF8(name));
}

void MainFrame::broadcast_name_entry(wxEvent& event) {
    event.Skip();
    const std::string name = broadcastNameEntry->GetValue().utf8_string();
    veskLog({"new broadcast name ", name});
    if (withinLimit(name, MAX_NAME_BYTES)) commands.setBroadcastName(name);
}

void MainFrame::broadcast_key_entry(wxEvent& event) {
    event.Skip();
    const std::string key = broadcastKeyEntry->GetValue().utf8_string();
    if (withinLimit(key, MAX_KEY_BYTES)) commands.setBroadcastKey(key);
}
