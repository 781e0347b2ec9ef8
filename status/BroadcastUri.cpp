/*
 * Makes the share text, turns it into a grid of modules and draws that grid as lines of text.
 * broadcastAudioUri passes the name and key through base64, qrModules hands a text to the
 * qrcodegen library, and qrHalfBlockLines renders the grid. The caller carries each result to the
 * next step; nothing is kept between calls.
 */
#include "status/BroadcastUri.hpp"

#include <algorithm>
#include <cstdint>
#include <stdexcept>

#include <qrcodegen.hpp>

namespace lumvara {

namespace {

// The Broadcast Audio Scan Service, which the URI names first.
constexpr std::string_view URI_PREFIX = "BLUETOOTH:UUID:184F;";

void addField(std::string& uri, std::string_view tag, std::string_view value) {
    uri += tag;
    uri += ':';
    uri += value;
    uri += ';';
}

}  // namespace

// Three bytes make 24 bits, read out as four 6-bit indexes. "A" (0x41) gives the group 0x410000,
// the indexes 16 and 16, and so "QQ==".
std::string base64(std::string_view bytes) {
    static constexpr char ALPHABET[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string encoded;
    encoded.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t count = std::min<std::size_t>(3, bytes.size() - i);
        std::uint32_t group = 0;
        for (std::size_t j = 0; j < 3; ++j) {
            group <<= 8;
            // Without the cast a negative char would sign-extend over the bytes already in the
            // group.
            if (j < count) group |= static_cast<unsigned char>(bytes[i + j]);
        }
        for (std::size_t j = 0; j < 4; ++j) {
            // count bytes fill count + 1 characters; '=' takes the remaining places.
            encoded += j <= count ? ALPHABET[(group >> (18 - 6 * j)) & 0x3F] : '=';
        }
    }
    return encoded;
}

std::string broadcastAudioUri(const BroadcastShare& share) {
    std::string uri(URI_PREFIX);
    if (!share.name.empty()) addField(uri, "BN", base64(share.name));
    if (share.encrypted && share.key && !share.key->empty())
        addField(uri, "BC", base64(*share.key));
    addField(uri, share.highQuality ? "HQ" : "SQ", "1");
    // The name "A" on an unencrypted SQ broadcast gives "BLUETOOTH:UUID:184F;BN:QQ==;SQ:1;;".
    return uri + ';';
}

QrModules qrModules(const std::string& text) {
    qrcodegen::QrCode code = [&] {
        try {
            return qrcodegen::QrCode::encodeText(text.c_str(), qrcodegen::QrCode::Ecc::MEDIUM);
        } catch (const qrcodegen::data_too_long& error) {
            // Rethrown as the plain standard type, so that callers need not know qrcodegen.
            throw std::length_error(error.what());
        }
    }();
    const int size = code.getSize();
    QrModules modules(static_cast<std::size_t>(size), std::vector<bool>(size, false));
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x)
            modules[y][x] = code.getModule(x, y);
    }
    return modules;
}

std::vector<std::string> qrHalfBlockLines(const QrModules& modules, int quietModules) {
    const int size = static_cast<int>(modules.size());
    const int side = size + 2 * quietModules;
    const auto dark = [&](int x, int y) {
        x -= quietModules;
        y -= quietModules;
        // A place outside the code is light, which is what draws the quiet zone.
        return x >= 0 && y >= 0 && x < size && y < size && modules[y][x];
    };
    std::vector<std::string> lines;
    for (int y = 0; y < side; y += 2) {
        std::string line;
        for (int x = 0; x < side; ++x) {
            const bool upper = dark(x, y);
            // A 21-module code with a zone of 4 has 29 rows, so its 15th line has no lower row.
            const bool lower = y + 1 < side && dark(x, y + 1);
            if (upper && lower) {
                line += "\u2588";
            } else if (upper) {
                line += "\u2580";
            } else if (lower) {
                line += "\u2584";
            } else {
                line += ' ';
            }
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

}  // namespace lumvara
