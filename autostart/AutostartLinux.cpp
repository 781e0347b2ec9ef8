/*
 * Reads, writes and removes the entry that starts Lumvara at login. The places are worked out anew
 * on each call from the environment and the running program's path, and no result is remembered,
 * so a change made elsewhere counts at the next call. Turning on copies the desktop entry with a
 * new Exec line, by way of a temporary file; turning off deletes the copy.
 */
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string_view>
#include <system_error>

#include "autostart/Autostart.hpp"

namespace lumvara {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view DESKTOP_ID = "com.tarnwick.Lumvara";

fs::path configHome() {
    // A relative or empty XDG_CONFIG_HOME counts as unset, as the XDG base directory rules ask.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') return xdg;
    const char* home = std::getenv("HOME");
    return fs::path(home ? home : "/") / ".config";
}

fs::path programDirectory() {
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    // Falls back on the working directory when the link cannot be read.
    return error ? fs::current_path(error) : self.parent_path();
}

// Characters that make an Exec argument need quotes.
bool needsQuotes(std::string_view argument) {
    return argument.find_first_of(" \t\n\"'\\><~|&;$*?#()`") != std::string_view::npos;
}

// An Exec argument: quoted when it must be, with ", `, $ and \ escaped inside
// the quotes, then with the string value's own escapes (\\ for \) and %%.
std::string execArgument(std::string_view argument) {
    // Two passes, in this order, since the second must also double the backslashes the first put
    // in. The path /opt/a $b/lumvara becomes "/opt/a \$b/lumvara" and then "/opt/a \\$b/lumvara".
    // A % alone needs no quotes but is doubled all the same.
    std::string quoted;
    if (needsQuotes(argument)) {
        quoted += '"';
        for (char c : argument) {
            if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
            quoted += c;
        }
        quoted += '"';
    } else {
        quoted = argument;
    }
    std::string value;
    for (char c : quoted) {
        if (c == '\\') value += '\\';
        if (c == '%') value += '%';
        value += c;
    }
    return value;
}

std::string errorText(const std::string& what, const fs::path& path, int error) {
    // `error` is an errno number; on Linux the codes from std::filesystem carry the same numbers.
    return what + " " + path.string() + ": " + std::strerror(error);
}

// The desktop's own switches that turn an entry off without removing it.
bool turnedOff(const std::string& text) {
    std::istringstream lines(text);
    std::string line;
    bool mainGroup = false;
    while (std::getline(lines, line)) {
        if (line.starts_with('[')) {
            // Any other group header ends the main group, so the same keys further down do not
            // count.
            mainGroup = line == "[Desktop Entry]";
        } else if (mainGroup &&
                   (line == "Hidden=true" || line == "X-GNOME-Autostart-enabled=false")) {
            return true;
        }
    }
    return false;
}

}  // namespace

AutostartPlaces autostartPlaces(const fs::path& programDirectory) {
    const std::string file = std::string(DESKTOP_ID) + ".desktop";
    AutostartPlaces places;
    places.entry = configHome() / "autostart" / file;
    // Installed, the program lives in <prefix>/lib/lumvara and `lumvara` is
    // on PATH; in a build tree, the entry and the command lie beside it.
    const fs::path prefix = programDirectory.parent_path().parent_path();
    // For a program in /usr/lib/lumvara the prefix is /usr, and the entry is looked for in
    // /usr/share/applications.
    const fs::path installed = prefix / "share" / "applications" / file;
    std::error_code error;
    if (programDirectory.filename() == "lumvara" &&
        programDirectory.parent_path().filename() == "lib" &&
        fs::is_regular_file(installed, error)) {
        places.source = installed;
        places.command = "lumvara";
    } else {
        places.source = programDirectory / file;
        places.command = (programDirectory / "lumvara").string();
    }
    return places;
}

std::string autostartEntryText(const std::string& desktopEntry, const std::string& command) {
    std::istringstream lines(desktopEntry);
    std::string text;
    std::string line;
    bool mainGroup = false;
    while (std::getline(lines, line)) {
        if (line.starts_with('[')) mainGroup = line == "[Desktop Entry]";
        // Exec lines of other groups are copied unchanged. In the main group the whole line is
        // replaced, along with any arguments it had.
        if (mainGroup && line.starts_with("Exec=")) {
            line = "Exec=" + execArgument(command) + " " + HIDDEN_ARGUMENT;
        }
        // getline() drops the line end, so each line gets one back, the last even if it had none.
        text += line + "\n";
    }
    return text;
}

bool startsAtLogin() {
    std::ifstream in(autostartPlaces(programDirectory()).entry);
    if (!in) return false;
    std::ostringstream text;
    text << in.rdbuf();
    return !turnedOff(text.str());
}

std::optional<std::string> setStartAtLogin(bool on) {
    const AutostartPlaces places = autostartPlaces(programDirectory());
    std::error_code error;
    if (!on) {
        // Removing an entry that is not there returns false without an error, so turning off twice
        // succeeds.
        if (!fs::remove(places.entry, error) && error) {
            return errorText("Could not remove", places.entry, error.value());
        }
        return std::nullopt;
    }
    // Read before anything is created, so an unreadable source leaves an existing entry as it was.
    std::ifstream in(places.source);
    if (!in) return errorText("Could not read", places.source, errno);
    std::ostringstream desktopEntry;
    desktopEntry << in.rdbuf();
    const std::string text = autostartEntryText(desktopEntry.str(), places.command);

    const fs::path directory = places.entry.parent_path();
    fs::create_directories(directory, error);
    if (error) return errorText("Could not create", directory, error.value());
    // Written beside the entry and renamed over it: the desktop reading the
    // directory at login sees the old entry or the new one, never half.
    const fs::path temporary =
        places.entry.string() + ".tmp-" + std::to_string(static_cast<long>(getpid()));
    {
        // The block closes the file before the rename. The process id in its name keeps two
        // running programs from writing to the same one.
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) return errorText("Could not write", temporary, errno);
        out << text;
        // Text may sit in the buffer until now, so a full disk may show only after the flush.
        out.flush();
        if (!out) {
            // Saved first, because the removal may overwrite errno.
            const int failure = errno;
            fs::remove(temporary, error);
            return errorText("Could not write", temporary, failure);
        }
    }
    fs::rename(temporary, places.entry, error);
    if (error) {
        const int failure = error.value();
        fs::remove(temporary, error);
        return errorText("Could not write", places.entry, failure);
    }
    return std::nullopt;
}

}  // namespace lumvara
