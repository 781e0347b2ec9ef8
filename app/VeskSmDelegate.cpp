#include "app/VeskSmDelegate.hpp"

#include "app/MainFrame.hpp"

VeskSmDelegate::VeskSmDelegate(std::function<MainFrame*()> liveFrame, VeskPoster poster,
                               LatestVersionQuery& vendor)
    : liveFrame(std::move(liveFrame)), poster(std::move(poster)), vendor(vendor) {}

void VeskSmDelegate::deviceDetected(bool flag, const std::optional<std::string>& port,
                                    const std::optional<std::string>& version) {
    if (!flag) {
        poster([this] { withFrame([](MainFrame& frame) { frame.dongleMissing(); }); });
        return;
    }
    DongleDetection detection;
    detection.port = port.value_or("");
    detection.firmware = dongleFirmwareFrom(version.value_or(""));
    detection.latestVersion = vendor.latestVersion(detection.firmware.a2dpSink);
    poster([this, detection = std::move(detection)] {
        withFrame([&](MainFrame& frame) { frame.dongleFound(detection); });
    });
}

void VeskSmDelegate::withFrame(const std::function<void(MainFrame&)>& apply) const {
    if (MainFrame* frame = liveFrame()) apply(*frame);
}

void VeskSmDelegate::audioModeInd(int mode) {
    withFrame([&](MainFrame& frame) { frame.audioModeInd(mode); });
}

void VeskSmDelegate::sourceStateInd(int state) {
    withFrame([&](MainFrame& frame) { frame.sourceStateInd(state); });
}

void VeskSmDelegate::leAudioStateInd(int state) {
    withFrame([&](MainFrame& frame) { frame.leAudioStateInd(state); });
}

void VeskSmDelegate::broadcastModeInd(int state) {
    withFrame([&](MainFrame& frame) { frame.broadcastModeInd(state); });
}

void VeskSmDelegate::preferLeaInd(int state) {
    withFrame([&](MainFrame& frame) { frame.preferLeaInd(state); });
}

void VeskSmDelegate::broadcastNameInd(const std::string& name) {
    withFrame([&](MainFrame& frame) { frame.broadcastNameInd(name); });
}

void VeskSmDelegate::pairedDevicesUpdateInd(const std::vector<std::string>& pairedDevices) {
    withFrame([&](MainFrame& frame) { frame.pairedDevicesUpdateInd(pairedDevices); });
}

void VeskSmDelegate::audioCodecInUseInd(int codec, int rssi, int rate) {
    withFrame([&](MainFrame& frame) { frame.audioCodecInUseInd(codec, rssi, rate); });
}

void VeskSmDelegate::ledEnabledInd(int enabled) {
    withFrame([&](MainFrame& frame) { frame.ledEnabledInd(enabled); });
}

void VeskSmDelegate::aptxLosslessEnabledInd(int enabled) {
    withFrame([&](MainFrame& frame) { frame.aptxLosslessEnabledInd(enabled); });
}

void VeskSmDelegate::gattClientEnabledInd(int enabled) {
    withFrame([&](MainFrame& frame) { frame.gattClientEnabledInd(enabled); });
}
