#pragma once
// Whether Lumvara starts at login, hidden in the tray. The setting lives only
// in the system's own autostart place, so that a change made elsewhere (the
// desktop's settings, a removed file) is what everything here reads:
// Linux: $XDG_CONFIG_HOME/autostart/com.tarnwick.Lumvara.desktop, a copy of
// the installed desktop entry that starts `lumvara --hidden`; Windows: the
// value "Lumvara" under HKCU\Software\Microsoft\Windows\CurrentVersion\Run.
// Any thread; no state of its own.

#include <filesystem>
#include <optional>
#include <string>

namespace lumvara {

// The argument that starts the window hidden in the tray.
inline constexpr const char* HIDDEN_ARGUMENT = "--hidden";

// True when the autostart place holds an entry for Lumvara that the desktop
// starts.
bool startsAtLogin();

// Writes or removes the entry. Returns nothing when that worked, and an
// English sentence saying what failed otherwise.
std::optional<std::string> setStartAtLogin(bool on);

#if !defined(_WIN32)
// Where the pieces of the Linux entry come from, for the directory that
// holds the running program.
struct AutostartPlaces {
    std::filesystem::path entry;   // the autostart entry
    std::filesystem::path source;  // the desktop entry it copies
    std::string command;           // the program that Exec starts
};
AutostartPlaces autostartPlaces(const std::filesystem::path& programDirectory);

// The desktop entry `desktopEntry` with the Exec line of its main group
// starting `command --hidden`; `command` is quoted, where it needs to be, as
// desktop entries quote an Exec argument.
std::string autostartEntryText(const std::string& desktopEntry, const std::string& command);
#endif

}  // namespace lumvara
