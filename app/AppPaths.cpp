/*
 * Finds the directory of the running executable, works out the user's language from what the
 * platform reports, and installs the message catalog for that language. Each platform's raw answer
 * goes through its own parser, which cuts it down to a bare language code or yields nothing.
 * openCatalog takes such a code and replaces wx's global translations with an object whose loader
 * looks only below the given directory. Nothing is cached here, so each call asks the system
 * again.
 */
#include "app/AppPaths.hpp"

#include <wx/dir.h>
#include <wx/filename.h>
#include <wx/stdpaths.h>
#include <wx/translation.h>
#include <wx/utils.h>

#include <cctype>
#include <cstdlib>
#include <memory>

#ifdef __WXMSW__
#include <wx/msw/wrapwin.h>
#endif

namespace lumvara {

namespace {

// The cast matters: std::isalnum is undefined for negative values, which a plain char holds for
// bytes above 127 where char is signed.
bool isWordCharacter(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// Loads the application's own catalogs only. wx's file loader would also
// search the system's locale directories, where an unrelated catalog of the
// generic domain "messages" may live.
class AppCatalogLoader : public wxTranslationsLoader {
  public:
    explicit AppCatalogLoader(const wxString& localedir) : localedir(localedir) {}

    wxMsgCatalog* LoadCatalog(const wxString& domain, const wxString& lang) override {
        // openCatalog builds its path with the same function, so the file it reports is the one
        // read here.
        const wxString path = catalogPath(domain, lang);
        if (!wxFileName::FileExists(path)) return nullptr;
        return wxMsgCatalog::CreateFromFile(path, domain);
    }

    wxArrayString GetAvailableTranslations(const wxString& domain) const override {
        wxArrayString languages;
        wxArrayString dirs;
        // The search goes through subdirectories too, since the catalogs lie two levels below
        // localedir.
        wxDir::GetAllFiles(localedir, &dirs, wxEmptyString, wxDIR_DIRS | wxDIR_FILES);
        for (const wxString& file : dirs) {
            wxFileName name(file);
            if (name.GetFullName() != domain + ".mo") continue;
            const wxArrayString parts = name.GetDirs();
            // For <localedir>/de/LC_MESSAGES/messages.mo the last directory is LC_MESSAGES and the
            // one before it, "de", is the language.
            if (parts.size() >= 2 && parts.Last() == "LC_MESSAGES")
                languages.push_back(parts[parts.size() - 2]);
        }
        return languages;
    }

    wxString catalogPath(const wxString& domain, const wxString& lang) const {
        wxFileName path(localedir, domain + ".mo");
        path.AppendDir(lang);
        path.AppendDir("LC_MESSAGES");
        return path.GetFullPath();
    }

  private:
    const wxString localedir;
};

[[maybe_unused]] std::optional<std::string> macLanguageCode() {
    wxArrayString output;
    const long status = wxExecute("defaults read -g AppleLanguages", output, wxEXEC_SYNC);
    // A command that could not be run or that reported an error counts as no language.
    if (status != 0) return std::nullopt;
    std::string text;
    // wxExecute hands over lines without their ends; the parser finds the second line by its line
    // break, so they are put back.
    for (const wxString& line : output)
        text += line.utf8_string() + "\n";
    return languageFromAppleLanguages(text);
}

[[maybe_unused]] std::optional<std::string> localeNameFromEnvironment() {
    // The precedence a POSIX program uses for its messages.
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        // An empty variable counts as unset. The first filled one decides alone: LC_ALL=C hides
        // LANG=de_DE and leaves no language.
        if (value && *value) return std::string(value);
    }
    return std::nullopt;
}

}  // namespace

wxString applicationDirectory() {
#ifdef __WXMSW__
    // Grown until the whole path fits: paths may be longer than MAX_PATH.
    std::wstring path(MAX_PATH, L'\0');
    while (true) {
        const DWORD length =
            GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) break;
        // A truncated result has length equal to the buffer's size, so only a smaller length is a
        // whole path; otherwise 260 characters become 520 and the call is repeated.
        if (length < path.size()) return wxFileName(wxString(path.c_str(), length)).GetPath();
        path.resize(path.size() * 2);
    }
#endif
    return wxFileName(wxStandardPaths::Get().GetExecutablePath()).GetPath();
}

// For a second line of four spaces and "de-DE", the quote is at 4 and the scan stops at the hyphen
// at 7, which gives the two characters "de".
std::optional<std::string> languageFromAppleLanguages(std::string_view output) {
    const auto firstBreak = output.find('\n');
    if (firstBreak == output.npos) return std::nullopt;
    std::string_view line = output.substr(firstBreak + 1);
    line = line.substr(0, line.find('\n'));
    const auto quote = line.find('"');
    if (quote == line.npos) return std::nullopt;
    std::size_t end = quote + 1;
    while (end < line.size() && isWordCharacter(line[end]))
        ++end;
    if (end == quote + 1) return std::nullopt;
    return std::string(line.substr(quote + 1, end - quote - 1));
}

std::optional<std::string> languageFromLocaleName(std::string_view name) {
    // "C" and "POSIX" name no language.
    if (name.empty() || name == "C" || name == "POSIX" || name.starts_with("C."))
        return std::nullopt;
    // Without an underscore find returns npos and substr keeps the whole name, so "de" stays "de".
    const std::string_view code = name.substr(0, name.find('_'));
    if (code.empty()) return std::nullopt;
    return std::string(code);
}

std::optional<std::string> languageFromWindowsLocaleName(std::string_view name) {
    // Script and region are both dropped: zh-Hans-CN gives "zh".
    const std::string_view code = name.substr(0, name.find('-'));
    if (code.empty()) return std::nullopt;
    return std::string(code);
}

std::optional<std::string> systemLanguageCode() {
#if defined(__APPLE__)
    return macLanguageCode();
#elif defined(__WXMSW__)
    // The language of the user's Windows menus and dialogs, not of their
    // number and date formats.
    wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
    const LCID uiLanguage = MAKELCID(GetUserDefaultUILanguage(), SORT_DEFAULT);
    if (LCIDToLocaleName(uiLanguage, name, LOCALE_NAME_MAX_LENGTH, 0) == 0) return std::nullopt;
    return languageFromWindowsLocaleName(wxString(name).utf8_string());
#else
    const auto name = localeNameFromEnvironment();
    return name ? languageFromLocaleName(*name) : std::nullopt;
#endif
}

std::optional<wxString> openCatalog(const wxString& localedir,
                                    const std::optional<std::string>& code) {
    auto* translations = new wxTranslations;
    auto* loader = new AppCatalogLoader(localedir);
    translations->SetLoader(loader);
    // wxTranslations::Set takes ownership of the object, which in turn owns the loader, so neither
    // is deleted here and loader stays usable below. This comes before the check for a code, so
    // that the restricted loader is in place even without a language.
    wxTranslations::Set(translations);
    if (!code) return std::nullopt;
    const wxString language = wxString::FromUTF8(*code);
    translations->SetLanguage(language);
    // wx reports success for English without reading a file, as English
    // is what the texts are written in.
    const wxString path = loader->catalogPath("messages", language);
    if (!translations->AddCatalog("messages") || !wxFileName::FileExists(path)) return std::nullopt;
    return path;
}

}  // namespace lumvara
