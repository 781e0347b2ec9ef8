#pragma once
// What the small Windows test programs share: checks that print one line
// each and count the failures, and the directory of the program itself.

#include <windows.h>

#include <cstdio>
#include <string>

namespace plain_check {

inline int failures = 0;

inline void check(bool ok, const std::string& what) {
    std::printf("%s: %s\n", ok ? "ok" : "FAILED", what.c_str());
    std::fflush(stdout);
    if (!ok) ++failures;
}

// The exit status: 0 when every check passed.
inline int summary() {
    std::printf("%d failed\n", failures);
    return failures == 0 ? 0 : 1;
}

inline std::string executableDirectory() {
    char path[MAX_PATH] = "";
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string directory = path;
    return directory.substr(0, directory.find_last_of("\\/"));
}

}  // namespace plain_check
