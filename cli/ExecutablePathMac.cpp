/*
 * Asks dyld for the path in two calls, then resolves its symlinks; failure gives nullopt.
 */
#include "cli/ExecutablePath.hpp"

#include <mach-o/dyld.h>

#include <cstdint>
#include <string>
#include <system_error>

namespace lumvara {

std::optional<std::filesystem::path> executablePath() {
    std::uint32_t size = 0;
    _NSGetExecutablePath(nullptr, &size);  // tells the size it needs
    std::string buffer(size, '\0');
    if (_NSGetExecutablePath(buffer.data(), &size) != 0) return std::nullopt;
    // Cut at the terminator, or the padding NULs would become part of the path.
    buffer.resize(buffer.find('\0'));
    std::error_code error;
    std::filesystem::path self = std::filesystem::canonical(buffer, error);
    if (error) return std::nullopt;
    return self;
}

}  // namespace lumvara
