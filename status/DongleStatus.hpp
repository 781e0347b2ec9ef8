#pragma once
// The dongle's state as the window shows it, kept without a toolkit so that
// the session bus and the command line show the same. GUI thread (or the
// one thread of a command-line run).
//
// The tracker takes the state machine's indications in the order the window
// gets them, and tells its listeners each change, with the state before it.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "link/VeskStateMachineDelegate.hpp"
#include "status/CodecText.hpp"

namespace lumvara {

struct DongleStatus {
    // A byte field the dongle has not told.
    static constexpr std::uint8_t UNKNOWN = 255;

    bool connected = false;
    std::string port;
    std::string firmwareVersion;
    bool sinkFirmware = false;  // no audio modes (the window disables them)
    std::uint8_t audioMode = UNKNOWN;
    std::uint8_t sourceState = UNKNOWN;
    std::uint8_t leAudioState = UNKNOWN;
    std::string codec;
    std::int16_t rssi = 0;  // dBm, 0 when not known
    std::string broadcastName;
    bool publicBroadcast = false;
    bool broadcastHighQuality = false;
    bool broadcastEncrypt = false;
    bool led = false;
    bool aptxLossless = false;
    bool gattClient = false;
    bool preferLeAudio = false;
    std::vector<std::string> recentDevices;
    // Why no dongle can be used although one is there, as a short English
    // sentence; empty otherwise.
    std::string problem;

    bool operator==(const DongleStatus&) const = default;
};

// The problem of a dongle on `path` that this user may not open. The window
// says the same in the user's language.
std::string notPermittedProblem(const std::string& path);

class DongleStatusTracker : public VeskStateMachineDelegate {
  public:
    using Listener = std::function<void(const DongleStatus& before, const DongleStatus& now)>;
    using NewerFirmwareListener = std::function<void(const std::string& latestVersion)>;

    explicit DongleStatusTracker(CodecWords codecWords = {});

    const DongleStatus& status() const { return current; }
    void addListener(Listener listener);
    void addNewerFirmwareListener(NewerFirmwareListener listener);

    // The dongle answered the version query on `port`, or is gone.
    // `detection` counts the detections (see VeskSmDelegate).
    void dongleFound(const std::string& port, const std::string& versionText,
                     std::uint64_t detection = 0);
    void dongleMissing();
    // The dongle is on `path`, which this user may not open.
    void dongleForbidden(const std::string& path);
    // The vendor's latest version for the dongle of detection `detection`;
    // told only while that dongle is the one connected.
    void latestVersionFound(std::uint64_t detection, const std::string& latestVersion);

    void audioModeInd(int mode) override;
    void sourceStateInd(int state) override;
    void leAudioStateInd(int state) override;
    void broadcastModeInd(int state) override;
    void preferLeaInd(int state) override;
    void broadcastNameInd(const std::string& name) override;
    void pairedDevicesUpdateInd(const std::vector<std::string>& pairedDevices) override;
    void audioCodecInUseInd(int codec, int rssi, int rate) override;
    void ledEnabledInd(int enabled) override;
    void aptxLosslessEnabledInd(int enabled) override;
    void gattClientEnabledInd(int enabled) override;

  private:
    void change(const std::function<void(DongleStatus&)>& edit);

    const CodecWords codecWords;
    DongleStatus current;
    std::uint64_t connectedDetection = 0;
    std::vector<Listener> listeners;
    std::vector<NewerFirmwareListener> newerFirmwareListeners;
};

}  // namespace lumvara
