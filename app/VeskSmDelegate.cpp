#include "app/VeskSmDelegate.hpp"

#include "app/GuiPoster.hpp"
#include "app/MainFrame.hpp"

namespace {

// Applies `apply` to the frame while it exists; GUI thread.
void withFrame(const std::function<void(MainFrame&)>& apply) {
    if (MainFrame* frame = gui_poster::liveFrame()) apply(*frame);
}

}  // namespace

VeskSmDelegate::VeskSmDelegate(VeskPoster poster, LatestVersionQuery& vendor)
    : poster(std::move(poster)),
      latestVersions(vendor, [this](std::uint64_t detection, std::string latest) {
          postToFrame([detection, latest = std::move(latest)](MainFrame& frame) {
              frame.latestVersionFound(detection, latest);
          });
      }) {}

void VeskSmDelegate::postToFrame(std::function<void(MainFrame&)> apply) const {
    poster(gui_poster::forFrame(std::move(apply)));
}

void VeskSmDelegate::deviceDetected(bool flag, const std::optional<std::string>& port,
                                    const std::optional<std::string>& version) {
    if (!flag) {
        postToFrame([](MainFrame& frame) { frame.dongleMissing(); });
        return;
    }
    DongleDetection detection;
    detection.port = port.value_or("");
    detection.firmware = dongleFirmwareFrom(version.value_or(""));
    detection.number = ++detections;
    const bool sinkFirmware = detection.firmware.a2dpSink;
    // Posted first, so the answer always finds its detection applied.
    postToFrame(
        [detection = std::move(detection)](MainFrame& frame) { frame.dongleFound(detection); });
    latestVersions.ask(detections, sinkFirmware);
}

void VeskSmDelegate::dongleInUse(const std::string&) {
    postToFrame([](MainFrame& frame) { frame.dongleInUse(); });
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
