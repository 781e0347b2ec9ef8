/*
 * Each command override appends one line to a public list in call order, while the two queries
 * return a constant and a flag the test can set. No command changes what the queries return.
 */
#pragma once
// A stand-in for the dongle's commands that writes down each one it is
// given, as a short line ("led 1", "name Kitchen"), for tests of the layers
// that send them.

#include <optional>
#include <string>
#include <vector>

#include "link/VeskCommands.hpp"

namespace lumvara {

class RecordingCommands : public VeskCommands {
  public:
    std::vector<std::string> sent;
    // Tests set this to false to play a dongle whose state is not read yet; commands are still
    // recorded then.
    bool connected = true;

    void setAudioMode(int mode) override { record("mode", mode); }
    void setPreferLea(bool enable) override { record("preferLea", enable); }
    void setPublicBroadcast(bool enable) override { record("public", enable); }
    void setBroadcastHighQuality(bool enable) override { record("hq", enable); }
    void setBroadcastEncrypt(bool enable) override { record("encrypt", enable); }
    void setBroadcastName(const std::string& name) override { sent.push_back("name " + name); }
    // Leaves the key out, so a test can tell that one was sent but not which.
    void setBroadcastKey(const std::string&) override { sent.push_back("key"); }
    void setNewPairing() override { sent.push_back("pair"); }
    void clearAllPairedDevices() override { sent.push_back("clear"); }
    void clearIndexedDevice(int index) override { record("delete", index); }
    void toggleConnection(int index) override { record("toggle", index); }
    void enableLed(bool enable) override { record("led", enable); }
    void enableAptxLossless(bool enable) override { record("lossless", enable); }
    void enableGattClient(bool enable) override { record("gatt", enable); }
    std::optional<int> getSourceState() const override { return 4; }
    bool isConnected() const override { return connected; }

  private:
    // A bool argument converts to int on the way in, so enableLed(true) is written as "led 1".
    void record(const std::string& what, int value) {
        sent.push_back(what + " " + std::to_string(value));
    }
};

}  // namespace lumvara
