#pragma once
// Reads a QR code back the way a phone would: with zbar's own decoder
// (zbarimg, from zbar-tools) on an image. For tests only.

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace lumvara::test {

// Dark and light pixels, row by row.
using Pixels = std::vector<std::vector<bool>>;

// What zbarimg reads from the image at `image`, or nothing when it finds no
// code there (or cannot be run).
inline std::optional<std::string> zbarDecode(const std::filesystem::path& image) {
    const std::string command = std::string(LUMVARA_ZBARIMG) + " --quiet --raw -Sdisable" +
                                " -Sqrcode.enable '" + image.string() + "' 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return std::nullopt;
    std::string output;
    std::array<char, 512> chunk{};
    while (std::size_t count = std::fread(chunk.data(), 1, chunk.size(), pipe))
        output.append(chunk.data(), count);
    if (pclose(pipe) != 0 || output.empty()) return std::nullopt;
    if (output.back() == '\n') output.pop_back();
    return output;
}

// Writes `pixels` as a binary PGM, each pixel `scale` times as large, and
// decodes it.
inline std::optional<std::string> zbarDecode(const Pixels& pixels,
                                             const std::filesystem::path& image, int scale = 4) {
    const std::size_t height = pixels.size();
    const std::size_t width = height == 0 ? 0 : pixels.front().size();
    {
        std::ofstream out(image, std::ios::binary);
        out << "P5\n" << width * scale << ' ' << height * scale << "\n255\n";
        for (const std::vector<bool>& row : pixels) {
            std::string line;
            for (bool dark : row)
                line.append(static_cast<std::size_t>(scale), dark ? '\0' : '\xff');
            for (int i = 0; i < scale; ++i)
                out << line;
        }
    }
    return zbarDecode(image);
}

}  // namespace lumvara::test
