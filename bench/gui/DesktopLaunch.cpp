#include "bench/gui/DesktopLaunch.hpp"

#include <unistd.h>

#include <fstream>
#include <utility>

namespace fs = std::filesystem;

std::vector<std::string> desktopExecWords(const std::string& value) {
    std::vector<std::string> words;
    std::string word;
    // A word may be empty only when quoted: a lone field code leaves no word.
    bool quotedWord = false, quoted = false;
    auto endWord = [&] {
        if (!word.empty() || quotedWord) words.push_back(std::exchange(word, {}));
        quotedWord = false;
    };
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (quoted) {
            if (c == '"') {
                quoted = false;
            } else if (c == '\\' && i + 1 < value.size()) {
                word += value[++i];
            } else {
                word += c;
            }
        } else if (c == ' ' || c == '\t') {
            endWord();
        } else if (c == '"') {
            quoted = quotedWord = true;
        } else if (c == '%' && i + 1 < value.size()) {
            // A field code stands for what the desktop fills in: nothing here.
            if (value[++i] == '%') word += '%';
        } else {
            word += c;
        }
    }
    endWord();
    return words;
}

DesktopLaunch desktopLaunch(const fs::path& entry, const fs::path& directory,
                            const std::string& fallback) {
    std::ifstream file(entry);
    std::string line;
    bool mainGroup = false;
    while (std::getline(file, line)) {
        if (line.starts_with("[")) mainGroup = line == "[Desktop Entry]";
        if (!mainGroup || !line.starts_with("Exec=")) continue;
        std::vector<std::string> words = desktopExecWords(line.substr(5));
        if (words.empty()) break;
        const fs::path program = directory / fs::path(words.front()).filename();
        if (::access(program.c_str(), X_OK) != 0) break;
        words.erase(words.begin());
        return {program, words, line + " of " + entry.filename().string()};
    }
    return {directory / fallback, {}, "no usable Exec= in " + entry.filename().string()};
}
