// The seven switches and the broadcast name and key entries: what a click or
// an entry sends, and how the dongle's reports are shown. Reports from the
// dongle are shown, never sent back: sending them would echo every feature
// report as commands, and a dongle that rejects a value would loop. The
// entries hold no more bytes than the dongle takes, and send only a change:
// each send is a write to the dongle's settings.

#include <algorithm>
#include <memory>
#include <utility>

#include <wx/intl.h>
#include <wx/srchctrl.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "app/MainFrame.hpp"
#include "app/ShareDialog.hpp"
#include "protocol/OutsideText.hpp"
#include "protocol/VeskFields.hpp"
#include "protocol/VeskLog.hpp"
#include "protocol/VeskMsgBm.hpp"

namespace lumvara {

namespace {

using namespace broadcast_mode_bits;

using vesk_fields::hasControlCharacter;

// A CR or LF in a payload would end the command line early and start another.
bool sendable(const std::string& utf8, std::size_t maxBytes) {
    return !utf8.empty() && utf8.size() <= maxBytes && !hasControlCharacter(utf8);
}

bool startsCharacter(const std::string& utf8, std::size_t at) {
    return at >= utf8.size() || !vesk_fields::isUtf8ContinuationByte(utf8[at]);
}

// The longest start of `utf8` within `maxBytes` that ends between characters.
std::string fittingPrefix(const std::string& utf8, std::size_t maxBytes) {
    std::size_t end = std::min(maxBytes, utf8.size());
    while (end > 0 && !startsCharacter(utf8, end))
        --end;
    return utf8.substr(0, end);
}

// An edit turned `before` into `after`. Past the limit, what the edit brought
// in is cut to the bytes left, in whole characters, so the text that was
// there stays and a paste is cut rather than refused. Returns the text kept
// and, in `caret`, the UTF-8 length of the text before the insertion point.
std::string fittedEdit(const std::string& before, const std::string& after, std::size_t maxBytes,
                       std::size_t& caret) {
    std::size_t prefix = 0;
    while (prefix < before.size() && prefix < after.size() && before[prefix] == after[prefix])
        ++prefix;
    while (prefix > 0 && !startsCharacter(after, prefix))
        --prefix;
    std::size_t suffix = 0;
    while (suffix < before.size() - prefix && suffix < after.size() - prefix &&
           before[before.size() - 1 - suffix] == after[after.size() - 1 - suffix])
        ++suffix;
    while (suffix > 0 && !startsCharacter(after, after.size() - suffix))
        --suffix;
    if (prefix + suffix > maxBytes) {
        // The text was too long before this edit (set, not typed): keep its start.
        std::string kept = fittingPrefix(after, maxBytes);
        caret = kept.size();
        return kept;
    }
    const std::string inserted = after.substr(prefix, after.size() - prefix - suffix);
    const std::string keptInsert = fittingPrefix(inserted, maxBytes - prefix - suffix);
    caret = prefix + keptInsert.size();
    return after.substr(0, prefix) + keptInsert + after.substr(after.size() - suffix);
}

// Applies fittedEdit to the entry; `accepted` is the text it held before the
// edit and becomes what it holds now.
void fitEntry(wxTextEntryBase& entry, std::size_t maxBytes, std::string& accepted) {
    std::string utf8 = entry.GetValue().utf8_string();
    if (utf8.size() > maxBytes) {
        std::size_t caret = 0;
        utf8 = fittedEdit(accepted, utf8, maxBytes, caret);
        entry.ChangeValue(wxString::FromUTF8(utf8));
        entry.SetInsertionPoint(
            static_cast<long>(wxString::FromUTF8(utf8.substr(0, caret)).length()));
    }
    accepted = std::move(utf8);
}

wxString byteCountText(std::size_t bytes, std::size_t maxBytes) {
    // TRANSLATORS: beside the broadcast name or key entry: the bytes the text
    // takes (UTF-8) of those the dongle accepts, e.g. "17/30 bytes".
    return wxString::Format(_("%d/%d bytes"), static_cast<int>(bytes), static_cast<int>(maxBytes));
}

wxString controlCharactersText() {
    // TRANSLATORS: beside the broadcast name or key entry, in place of its
    // byte count, while the text holds a line break, tab or other control
    // character.
    return _("Control characters cannot be sent");
}

// A length or the reason, never the text itself: one of these labels is the
// key's.
void showEntryState(wxStaticText& label, const std::string& utf8, std::size_t maxBytes) {
    const wxString text =
        hasControlCharacter(utf8) ? controlCharactersText() : byteCountText(utf8.size(), maxBytes);
    if (label.GetLabelText() != text) label.SetLabelText(text);
}

}  // namespace

std::unique_ptr<ToggleSwitch> MainFrame::newSwitch(wxWindow* parent, const wxString& label,
                                                   const wxString& tooltipSubject) {
    return std::make_unique<ToggleSwitch>(parent, label, tooltipSubject, resources.switchBitmaps);
}

// The command each switch's click sends.
void MainFrame::wireSwitches() {
    using Command = void (VeskCommands::*)(bool);
    const std::pair<ToggleSwitch*, Command> wiring[] = {
        {preferLea.get(), &VeskCommands::setPreferLea},
        {publicBroadcast.get(), &VeskCommands::setPublicBroadcast},
        {broadcastHighQuality.get(), &VeskCommands::setBroadcastHighQuality},
        {broadcastEncrypt.get(), &VeskCommands::setBroadcastEncrypt},
        {led.get(), &VeskCommands::enableLed},
        {aptxLossless.get(), &VeskCommands::enableAptxLossless},
        {gattClient.get(), &VeskCommands::enableGattClient},
    };
    for (const auto& [toggle, command] : wiring)
        toggle->forwardTo([this, send = command](bool on) { (commands.*send)(on); });
}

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
    lastBroadcastName = name;
    broadcastNameEntry->ChangeValue(wxString::FromUTF8(name));
    shownBroadcastName = broadcastNameEntry->GetValue().utf8_string();
    showEntryState(*broadcastNameCount, shownBroadcastName, MAX_BROADCAST_NAME_BYTES);
}

void MainFrame::broadcast_name_entry(wxEvent& event) {
    event.Skip();
    const std::string name = broadcastNameEntry->GetValue().utf8_string();
    veskLog({"new broadcast name ", escapedForLog(name)});
    showEntryState(*broadcastNameCount, name, MAX_BROADCAST_NAME_BYTES);
    if (!sendable(name, MAX_BROADCAST_NAME_BYTES) || name == lastBroadcastName) return;
    commands.setBroadcastName(name);
    lastBroadcastName = name;
}

void MainFrame::broadcast_key_entry(wxEvent& event) {
    event.Skip();
    const std::string key = broadcastKeyEntry->GetValue().utf8_string();
    showEntryState(*broadcastKeyCount, key, MAX_BROADCAST_KEY_BYTES);
    if (!sendable(key, MAX_BROADCAST_KEY_BYTES) || key == lastBroadcastKey) return;
    commands.setBroadcastKey(key);
    // Before the dongle's state is read nothing is sent: the same key typed
    // again must go out then.
    if (commands.isConnected()) lastBroadcastKey = key;
}

void MainFrame::shareBroadcast(wxCommandEvent&) {
    BroadcastShare share;
    share.name = lastBroadcastName.value_or("");
    share.highQuality = broadcastHighQuality->value().value_or(false);
    share.encrypted = broadcastEncrypt->value().value_or(false);
    // The dongle never tells its key: only one typed here can be shared.
    const std::string key = broadcastKeyEntry->GetValue().utf8_string();
    if (!key.empty() && sendable(key, MAX_BROADCAST_KEY_BYTES)) share.key = key;
    if (shareDialog) shareDialog->Destroy();
    auto* dialog = new ShareDialog(this, std::move(share));
    shareDialog = dialog;
    dialog->Show();
}

void MainFrame::broadcastNameEdited(wxCommandEvent& event) {
    event.Skip();
    fitEntry(*broadcastNameEntry, MAX_BROADCAST_NAME_BYTES, shownBroadcastName);
    showEntryState(*broadcastNameCount, shownBroadcastName, MAX_BROADCAST_NAME_BYTES);
}

void MainFrame::broadcastKeyEdited(wxCommandEvent& event) {
    event.Skip();
    fitEntry(*broadcastKeyEntry, MAX_BROADCAST_KEY_BYTES, shownBroadcastKey);
    showEntryState(*broadcastKeyCount, shownBroadcastKey, MAX_BROADCAST_KEY_BYTES);
}

void MainFrame::resetBroadcastEntries() {
    lastBroadcastName.reset();
    lastBroadcastKey.reset();
    if (broadcastNameEntry->IsEmpty()) return;
    broadcastNameEntry->ChangeValue(wxEmptyString);
    shownBroadcastName.clear();
    showEntryState(*broadcastNameCount, {}, MAX_BROADCAST_NAME_BYTES);
}

wxStaticText* MainFrame::newByteCountLabel(wxWindow* parent, std::size_t maxBytes) {
    // As wide as the widest of its texts from the start, so that the entries
    // keep their width as the user types and nothing needs laying out again.
    auto* label = new wxStaticText(parent, wxID_ANY, wxEmptyString, wxDefaultPosition,
                                   wxDefaultSize, wxST_NO_AUTORESIZE);
    wxSize widest;
    for (const wxString& text : {byteCountText(maxBytes, maxBytes), controlCharactersText()}) {
        label->SetLabelText(text);
        label->InvalidateBestSize();
        widest.IncTo(label->GetBestSize());
    }
    label->SetMinSize(widest);
    showEntryState(*label, {}, maxBytes);
    return label;
}

}  // namespace lumvara
