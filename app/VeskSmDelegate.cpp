#include "app/VeskSmDelegate.hpp"

#include "app/GuiPoster.hpp"
#include "app/MainFrame.hpp"

namespace lumvara {

VeskSmDelegate::VeskSmDelegate(VeskPoster poster, LatestVersionQuery& vendor,
                               DongleStatusTracker* status)
    : poster(std::move(poster)),
      status(status),
      latestVersions(vendor, [this](std::uint64_t detection, std::string latest) {
          // `this->` is needed because the constructor parameter of the same name hides the member
          // and has been moved from. The outer lambda owns its copies since it runs later; the
          // inner ones may use references because indicate() calls them before returning.
          this->poster([this, detection, latest = std::move(latest)] {
              indicate([&](MainFrame& frame) { frame.latestVersionFound(detection, latest); },
                       [&](DongleStatusTracker& tracker) {
                           tracker.latestVersionFound(detection, latest);
                       });
          });
      }) {}

void VeskSmDelegate::indicate(const std::function<void(MainFrame&)>& toFrame,
                              const std::function<void(DongleStatusTracker&)>& toStatus) const {
    // The tracker first: what the window shows and the bus says agree from
    // the moment the window has shown it.
    if (status) toStatus(*status);
    if (MainFrame* frame = gui_poster::liveFrame()) toFrame(*frame);
}

void VeskSmDelegate::deviceDetected(bool flag, const std::optional<std::string>& port,
                                    const std::optional<std::string>& version) {
    if (!flag) {
        poster([this] {
            indicate([](MainFrame& frame) { frame.dongleMissing(); },
                     [](DongleStatusTracker& tracker) { tracker.dongleMissing(); });
        });
        return;
    }
    DongleDetection detection;
    detection.port = port.value_or("");
    detection.firmware = dongleFirmwareFrom(version.value_or(""));
    // Incremented before use, so the first dongle is number 1 and the next is 2; an answer still
    // carrying 1 can then be told apart.
    detection.number = ++detections;
    // Read out now because the detection is moved into the posted call before the query needs this
    // flag.
    const bool sinkFirmware = detection.firmware.a2dpSink;
    // Posted first, so the answer always finds its detection applied.
    poster([this, detection = std::move(detection), versionText = version.value_or("")] {
        indicate([&](MainFrame& frame) { frame.dongleFound(detection); },
                 [&](DongleStatusTracker& tracker) {
                     tracker.dongleFound(detection.port, versionText, detection.number);
                 });
    });
    latestVersions.ask(detections, sinkFirmware);
}

// The port is not used. The frame has a separate display for a dongle in use, but the tracker is
// told the same as for a missing one.
void VeskSmDelegate::dongleInUse(const std::string&) {
    poster([this] {
        indicate([](MainFrame& frame) { frame.dongleInUse(); },
                 [](DongleStatusTracker& tracker) { tracker.dongleMissing(); });
    });
}

void VeskSmDelegate::dongleNotPermitted(const std::string& path) {
    poster([this, path] {
        indicate([&](MainFrame& frame) { frame.dongleNotPermitted(path); },
                 [&](DongleStatusTracker& tracker) { tracker.dongleForbidden(path); });
    });
}

void VeskSmDelegate::audioModeInd(int mode) {
    indicate([&](MainFrame& frame) { frame.audioModeInd(mode); },
             [&](DongleStatusTracker& tracker) { tracker.audioModeInd(mode); });
}

void VeskSmDelegate::sourceStateInd(int state) {
    indicate([&](MainFrame& frame) { frame.sourceStateInd(state); },
             [&](DongleStatusTracker& tracker) { tracker.sourceStateInd(state); });
}

void VeskSmDelegate::leAudioStateInd(int state) {
    indicate([&](MainFrame& frame) { frame.leAudioStateInd(state); },
             [&](DongleStatusTracker& tracker) { tracker.leAudioStateInd(state); });
}

void VeskSmDelegate::broadcastModeInd(int state) {
    indicate([&](MainFrame& frame) { frame.broadcastModeInd(state); },
             [&](DongleStatusTracker& tracker) { tracker.broadcastModeInd(state); });
}

void VeskSmDelegate::preferLeaInd(int state) {
    indicate([&](MainFrame& frame) { frame.preferLeaInd(state); },
             [&](DongleStatusTracker& tracker) { tracker.preferLeaInd(state); });
}

// The name is captured by reference all the way through, which holds only because both receivers
// run before this returns; posting the call would need a copy.
void VeskSmDelegate::broadcastNameInd(const std::string& name) {
    indicate([&](MainFrame& frame) { frame.broadcastNameInd(name); },
             [&](DongleStatusTracker& tracker) { tracker.broadcastNameInd(name); });
}

void VeskSmDelegate::pairedDevicesUpdateInd(const std::vector<std::string>& pairedDevices) {
    indicate([&](MainFrame& frame) { frame.pairedDevicesUpdateInd(pairedDevices); },
             [&](DongleStatusTracker& tracker) { tracker.pairedDevicesUpdateInd(pairedDevices); });
}

void VeskSmDelegate::audioCodecInUseInd(int codec, int rssi, int rate) {
    indicate([&](MainFrame& frame) { frame.audioCodecInUseInd(codec, rssi, rate); },
             [&](DongleStatusTracker& tracker) { tracker.audioCodecInUseInd(codec, rssi, rate); });
}

void VeskSmDelegate::ledEnabledInd(int enabled) {
    indicate([&](MainFrame& frame) { frame.ledEnabledInd(enabled); },
             [&](DongleStatusTracker& tracker) { tracker.ledEnabledInd(enabled); });
}

void VeskSmDelegate::aptxLosslessEnabledInd(int enabled) {
    indicate([&](MainFrame& frame) { frame.aptxLosslessEnabledInd(enabled); },
             [&](DongleStatusTracker& tracker) { tracker.aptxLosslessEnabledInd(enabled); });
}

void VeskSmDelegate::gattClientEnabledInd(int enabled) {
    indicate([&](MainFrame& frame) { frame.gattClientEnabledInd(enabled); },
             [&](DongleStatusTracker& tracker) { tracker.gattClientEnabledInd(enabled); });
}

}  // namespace lumvara
