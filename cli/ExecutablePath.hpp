#pragma once
// This program's own file, resolved through symlinks, so that a `lumvara`
// on PATH finds the window's program beside the real one. One file per
// system, chosen by cli/CMakeLists.txt.

#include <filesystem>
#include <optional>

namespace lumvara {

std::optional<std::filesystem::path> executablePath();

}  // namespace lumvara
