// Elsewhere than on Windows there is no HID upgrade library to load.

#include "dfu/HidDfu.hpp"

namespace lumvara {

std::unique_ptr<HidDfu> openHidDfu(const std::string&) {
    throw HidDfuError("HidDfu: firmware upgrades need the Windows upgrade library");
}

}  // namespace lumvara
