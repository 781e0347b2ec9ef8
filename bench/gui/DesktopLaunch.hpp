#pragma once
// The program the desktop starts: the Exec= line of the desktop entry the
// build lays beside its programs, its program found in that same directory,
// so that the bench times what a click in the menu runs. Any thread.

#include <filesystem>
#include <string>
#include <vector>

struct DesktopLaunch {
    std::filesystem::path program;
    std::vector<std::string> arguments;  // without the program itself
    std::string origin;                  // where the command came from, for the report
};

// The words of an Exec= value: double quotes group, a backslash inside them
// takes the next character as it is, field codes such as %U go, and "%%" is
// a percent sign.
std::vector<std::string> desktopExecWords(const std::string& value);

// The entry's Exec= program, looked up by its name in `directory`; `fallback`
// there, with no arguments, when the entry or that program is missing.
DesktopLaunch desktopLaunch(const std::filesystem::path& entry,
                            const std::filesystem::path& directory, const std::string& fallback);
