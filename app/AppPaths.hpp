#pragma once
// Where the program's files are and which language it speaks. Decided once
// at start-up, on the GUI thread.

#include <optional>
#include <string>
#include <string_view>

#include <wx/string.h>

namespace lumvara {

// The directory of the running executable, whichever way it was started
// (through PATH or a launcher, too): every resource is read from here.
wxString applicationDirectory();

// The language code out of `defaults read -g AppleLanguages`: the first word
// after a double quote on the second line.
std::optional<std::string> languageFromAppleLanguages(std::string_view output);

// The language code out of a locale name such as de_DE.UTF-8.
std::optional<std::string> languageFromLocaleName(std::string_view name);

// The language code out of a Windows locale name such as de-DE or zh-Hans-CN.
std::optional<std::string> languageFromWindowsLocaleName(std::string_view name);

// The user's language code as the platform reports it, if any.
std::optional<std::string> systemLanguageCode();

// Makes `_()` translate through <localedir>/<code>/LC_MESSAGES/messages.mo,
// and through nothing else, and returns that file's path. Without a code or
// a catalog, texts stay English and nothing is returned.
std::optional<wxString> openCatalog(const wxString& localedir,
                                    const std::optional<std::string>& code);

}  // namespace lumvara
