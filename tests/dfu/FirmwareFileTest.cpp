#include "dfu/FirmwareFile.hpp"

#include <gtest/gtest.h>

namespace lumvara {

namespace {

struct Derivation {
    const char* chosen;
    const char* variant;
    const char* sent;
};

TEST(FirmwareFile, IsTheChosenVersionForTheDonglesVariant) {
    const Derivation cases[] = {
        {"/fw/1.2.4a.bin", "b", "/fw/1.2.4b.bin"},
        {"/fw/1.2.4.bin", "b", "/fw/1.2.4b.bin"},
        {"/fw/1.2.4a.bin", "", "/fw/1.2.4.bin"},
        {"/fw/1.2.4.bin", "", "/fw/1.2.4.bin"},
        {"/fw/1.2.4A.BIN", "b", "/fw/1.2.4b.bin"},
        {"1.2.4a.bin", "b", "1.2.4b.bin"},
        // Only the file name's last dot starts an extension.
        {"/home/u/fw.v2/1.2.4a.bin", "b", "/home/u/fw.v2/1.2.4b.bin"},
        {"/home/u/fw.v2/image", "b", "/home/u/fw.v2/imagb.bin"},
        {"/home/u/fw.v2/image7", "b", "/home/u/fw.v2/image7b.bin"},
        {"/fw/1.2.4a", "b", "/fw/1.2b.bin"},
        // A name whose only dot comes first has no extension.
        {"/fw/.7", "b", "/fw/.7b.bin"},
        {"/fw/.hidden", "", "/fw/.hidde.bin"},
        // The last character is a character, not a byte of one.
        {"/fw/1.2.4\xC3\xA9.bin", "b", "/fw/1.2.4b.bin"},
        {"/fw/1.2.4\xE2\x82\xAC.bin", "", "/fw/1.2.4.bin"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(firmwareFileFor(c.chosen, c.variant), c.sent)
            << c.chosen << " with variant '" << c.variant << "'";
    }
}

}  // namespace

}  // namespace lumvara
