// The Windows binding against a stand-in HidDfu.dll: loading from the
// application directory, looking up each operation, passing the arguments
// through and every way loading can fail. A small program rather than
// GoogleTest, so that it needs nothing but the cross-compiler (and wine to
// run it on Linux).

#include <windows.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "dfu/VeskDfuThread.hpp"
#include "protocol/VeskLog.hpp"
#include "tests/windows/PlainCheck.hpp"

using namespace lumvara;

namespace {

using plain_check::check;
using plain_check::executableDirectory;

struct Outcome {
    std::vector<int> reports;
    std::vector<std::string> lines;
};

Outcome upgrade(const std::string& appPath, const std::string& firmwareFile) {
    Outcome outcome;
    const auto previous =
        setVeskLogSink([&](std::string_view line) { outcome.lines.emplace_back(line); });
    DfuPacing quick;
    quick.pollInterval = std::chrono::milliseconds(1);
    quick.settleBeforeDisconnect = std::chrono::milliseconds(1);
    VeskDfuThread thread(
        {appPath, firmwareFile}, [&](int state) { outcome.reports.push_back(state); }, openHidDfu,
        quick);
    thread.start();
    thread.join();
    setVeskLogSink(previous);
    return outcome;
}

// Whether the stand-in in `directory` is still connected; the binding never
// unloads it, so this is the instance the upgrade used.
bool leftConnected(const std::string& directory) {
    HMODULE module = LoadLibraryA((directory + "\\HidDfu.dll").c_str());
    if (!module) return true;
    using Query = int(__stdcall*)();
    const auto connected = reinterpret_cast<Query>(
        reinterpret_cast<void (*)()>(GetProcAddress(module, "fakeHidDfuConnected")));
    const bool result = !connected || connected() != 0;
    FreeLibrary(module);
    return result;
}

bool mentions(const Outcome& outcome, const std::string& text) {
    for (const auto& line : outcome.lines)
        if (line.find(text) != std::string::npos) return true;
    return false;
}

}  // namespace

int main() {
    const std::string here = executableDirectory();
    const std::string image = here + "\\hiddfu-image-1.2.4b.bin";
    std::ofstream(image, std::ios::binary) << "image";

    const Outcome success = upgrade(here + "\\hiddfu-fake", image);
    check(success.reports == std::vector<int>{0, 50, 100, 101},
          "the fake library upgrades with the dongle's identity and the image");
    check(success.lines.empty(), "a successful upgrade prints nothing");
    check(!leftConnected(here + "\\hiddfu-fake"), "a successful upgrade disconnects");

    // A name the ANSI code page cannot spell never reaches the library, and
    // is refused before it connects (the library is disconnected here).
    if (GetACP() != CP_UTF8) {
        const Outcome unspellable = upgrade(here + "\\hiddfu-fake", here + "\\\xE3\x83\x95.bin");
        check(unspellable.reports.empty() && mentions(unspellable, "cannot be passed"),
              "an image name outside the ANSI code page: printed, no report");
        check(!leftConnected(here + "\\hiddfu-fake"),
              "an image name outside the ANSI code page: the library is never connected");
    }

    const Outcome missingImage = upgrade(here + "\\hiddfu-fake", here + "\\no-such-image.bin");
    check(missingImage.reports == std::vector<int>{105}, "the library's failing code is reported");

    const std::vector<int> noLibraryReport{VeskDfuThread::DFU_STATE_NO_LIBRARY};
    const Outcome noLibrary = upgrade(here + "\\hiddfu-none", image);
    check(noLibrary.reports == noLibraryReport && mentions(noLibrary, "HidDfu: cannot load"),
          "without the library: printed, and reported as no library");

    const Outcome incomplete = upgrade(here + "\\hiddfu-incomplete", image);
    check(incomplete.reports == noLibraryReport && mentions(incomplete, "has no hidDfuDisconnect"),
          "a library without an operation: printed, and reported as no library");

    std::remove(image.c_str());
    return plain_check::summary();
}
