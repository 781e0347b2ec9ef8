/*
 * Pins the Bluetooth broadcast URI byte for byte over a table of shares, checks the base64 beneath
 * it, and reads the QR code back with a decoder. In the round trip a share becomes a URI, then QR
 * modules, then half block lines, which are turned back into pixels and decoded from a scratch
 * image. The result must equal the URI that went in, so an error in any of these steps shows up.
 * Two further cases cover inverted colours and a text too long to encode.
 */
#include "status/BroadcastUri.hpp"

#include <gtest/gtest.h>

#include <unistd.h>
#include <cctype>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "tests/support/QrDecode.hpp"

namespace lumvara {
namespace {

struct UriCase {
    const char* what;
    BroadcastShare share;
    const char* uri;
};

// GoogleTest finds this through the namespace of UriCase, so it has to stay beside the struct;
// otherwise a failure would print the struct's raw bytes.
void PrintTo(const UriCase& uriCase, std::ostream* out) {
    *out << uriCase.what;
}

class BroadcastUriTest : public testing::TestWithParam<UriCase> {};

TEST_P(BroadcastUriTest, CarriesOnlyWhatTheDongleTellsAndTheUserShares) {
    EXPECT_EQ(broadcastAudioUri(GetParam().share), GetParam().uri);
}

// In a share the first flag picks HQ or SQ, and BC appears only if the second flag is set and the
// key is not empty. An empty name drops the whole BN field. "Größe Übertragung Wohnzimmr" has 27
// characters, three of them two bytes long, which makes 30 bytes.
INSTANTIATE_TEST_SUITE_P(
    Fields, BroadcastUriTest,
    testing::Values(
        UriCase{"spaces",
                {"Living Room", false, false, {}},
                "BLUETOOTH:UUID:184F;BN:TGl2aW5nIFJvb20=;SQ:1;;"},
        UriCase{"umlauts, high quality",
                {"Küche Süd", true, false, {}},
                "BLUETOOTH:UUID:184F;BN:S8O8Y2hlIFPDvGQ=;HQ:1;;"},
        UriCase{"30 bytes",
                {"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123", false, false, {}},
                "BLUETOOTH:UUID:184F;BN:QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVowMTIz;SQ:1;;"},
        UriCase{"30 bytes with umlauts",
                {"Größe Übertragung Wohnzimmr", true, false, {}},
                "BLUETOOTH:UUID:184F;BN:R3LDtsOfZSDDnGJlcnRyYWd1bmcgV29obnppbW1y;HQ:1;;"},
        UriCase{"encrypted with the key",
                {"Living Room", false, true, "secret123"},
                "BLUETOOTH:UUID:184F;BN:TGl2aW5nIFJvb20=;BC:c2VjcmV0MTIz;SQ:1;;"},
        UriCase{"encrypted without the key",
                {"Living Room", true, true, {}},
                "BLUETOOTH:UUID:184F;BN:TGl2aW5nIFJvb20=;HQ:1;;"},
        UriCase{"encrypted with an empty key",
                {"Living Room", false, true, ""},
                "BLUETOOTH:UUID:184F;BN:TGl2aW5nIFJvb20=;SQ:1;;"},
        UriCase{"a key of an open broadcast stays out",
                {"Living Room", false, false, "secret123"},
                "BLUETOOTH:UUID:184F;BN:TGl2aW5nIFJvb20=;SQ:1;;"},
        UriCase{"no name told yet", {"", false, false, {}}, "BLUETOOTH:UUID:184F;SQ:1;;"}),
    [](const testing::TestParamInfo<UriCase>& info) {
        // GoogleTest accepts only letters, digits and underscores in these names, and they must be
        // unique: "umlauts, high quality" becomes "umlauts__high_quality". The cast matters
        // because isalnum is undefined for negative char values.
        std::string name;
        for (const char* c = info.param.what; *c; ++c)
            name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
        return name;
    });

TEST(Base64Test, PadsTheLastGroup) {
    EXPECT_EQ(base64(""), "");
    EXPECT_EQ(base64("f"), "Zg==");
    EXPECT_EQ(base64("fo"), "Zm8=");
    EXPECT_EQ(base64("foo"), "Zm9v");
    // Bytes above 0x7F must not be sign-extended: FF FE 80 splits into the six-bit values 63, 63,
    // 58 and 0, which are "//6A".
    EXPECT_EQ(base64("\xff\xfe\x80"), "//6A");
}

// The half blocks as the pixels a terminal shows: two rows per line, a
// block or half block dark where it is drawn.
test::Pixels pixelsOfHalfBlocks(const std::vector<std::string>& lines) {
    test::Pixels pixels;
    for (const std::string& line : lines) {
        std::vector<bool> upper, lower;
        for (std::size_t i = 0; i < line.size();) {
            if (line[i] == ' ') {
                upper.push_back(false), lower.push_back(false);
                ++i;
                continue;
            }
            // Each block character takes three bytes in UTF-8, while the space above takes one.
            const std::string glyph = line.substr(i, 3);
            i += 3;
            upper.push_back(glyph == "\u2588" || glyph == "\u2580");
            lower.push_back(glyph == "\u2588" || glyph == "\u2584");
            if (!upper.back() && !lower.back()) ADD_FAILURE() << "not a half block: " << glyph;
        }
        pixels.push_back(upper);
        pixels.push_back(lower);
    }
    return pixels;
}

// The process id keeps test processes running side by side from overwriting each other's image.
// Callers remove the file themselves.
std::filesystem::path scratchImage(const char* name) {
    return std::filesystem::temp_directory_path() /
           (std::string("lumvara-qr-") + std::to_string(getpid()) + "-" + name + ".pgm");
}

TEST(BroadcastQrTest, HalfBlocksReadBackAsTheUri) {
    const std::string uri =
        broadcastAudioUri({"Größe Übertragung Wohnzimmr", true, true, "Schlüssel 16 B!"});
    const std::vector<std::string> lines = qrHalfBlockLines(qrModules(uri));
    // The 8 is the quiet zone, four modules on either side, and the 1 rounds up: 45 modules give
    // 53 rows and so 27 lines.
    const QrModules modules = qrModules(uri);
    // An odd number of module rows with the quiet zone: the last line's
    // lower half is light.
    EXPECT_EQ(lines.size(), (modules.size() + 8 + 1) / 2);
    const std::filesystem::path image = scratchImage("terminal");
    EXPECT_EQ(test::zbarDecode(pixelsOfHalfBlocks(lines), image), uri);
    std::filesystem::remove(image);
}

TEST(BroadcastQrTest, LightOnDarkIsNotRead) {
    // The decoder reads dark modules only, as phones do: the terminal's
    // output must not come out inverted.
    const std::string uri = broadcastAudioUri({"Living Room", false, false, {}});
    const std::filesystem::path image = scratchImage("inverted");
    test::Pixels inverted;
    for (const std::vector<bool>& row : qrModules(uri)) {
        inverted.emplace_back();
        for (bool dark : row)
            inverted.back().push_back(!dark);
    }
    EXPECT_EQ(test::zbarDecode(inverted, image), std::nullopt);
    std::filesystem::remove(image);
}

TEST(BroadcastQrTest, TooLongForAnyVersionIsALengthError) {
    // A QR code holds at most 2953 bytes in byte mode. The filler has to be a byte like 0x80,
    // since 3000 digits would still fit in the denser numeric mode.
    EXPECT_THROW(qrModules(std::string(3000, '\x80')), std::length_error);
}

}  // namespace
}  // namespace lumvara
