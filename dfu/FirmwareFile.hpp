#pragma once
// Which firmware image an upgrade sends. The file the user picks names the
// directory and the version; the image sent is that version's file for the
// dongle's own variant letter: with variant "b", picking 1.2.4a.bin or
// 1.2.4.bin sends 1.2.4b.bin; with no variant, 1.2.4a.bin sends 1.2.4.bin.

#include <string>
#include <string_view>

namespace lumvara {

// Paths and the variant are UTF-8.
std::string firmwareFileFor(std::string_view chosenPath, std::string_view variant);

}  // namespace lumvara
