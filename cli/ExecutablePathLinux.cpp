/*
 * Reads the kernel's link to the running executable, an absolute path; a failed read gives
 * nullopt.
 */
#include "cli/ExecutablePath.hpp"

#include <system_error>

namespace lumvara {

std::optional<std::filesystem::path> executablePath() {
    std::error_code error;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return std::nullopt;
    return self;
}

}  // namespace lumvara
