/*
 * Each member hands its call to the EmulatorEngine that the constructor creates, so callers of the
 * header never see the engine's type. Construction only builds the engine; start() has to follow
 * before there is a port to talk to.
 */
#include "tools/emu/DongleEmulator.hpp"

#include "tools/emu/EmulatorEngine.hpp"

namespace lumvara {

DongleEmulator::DongleEmulator(EmulatorOptions options)
    : engine(std::make_unique<EmulatorEngine>(std::move(options))) {}

// Defaulted here and not in the header, because unique_ptr can delete the engine only where
// EmulatorEngine is a complete type.
DongleEmulator::~DongleEmulator() = default;

void DongleEmulator::start() {
    engine->start();
}

std::string DongleEmulator::portPath() const {
    return engine->portPath();
}

void DongleEmulator::command(std::string_view line) {
    engine->submit(line);
}

bool DongleEmulator::waitForReceived(std::string_view line, std::chrono::milliseconds timeout) {
    return engine->waitForReceived(line, timeout);
}

std::vector<std::string> DongleEmulator::receivedLines() const {
    return engine->receivedLines();
}

bool DongleEmulator::waitUntilIdle(std::chrono::milliseconds timeout) {
    return engine->waitUntilIdle(timeout);
}

bool DongleEmulator::quitRequested() const {
    return engine->quitRequested();
}

bool DongleEmulator::isPluggedIn() const {
    return engine->isPluggedIn();
}

std::string DongleEmulator::ptyPath() const {
    return engine->ptyPath();
}

DongleSettings DongleEmulator::settings() const {
    return engine->settings();
}

std::vector<std::string> DongleEmulator::describeState() const {
    return engine->describeState();
}

std::size_t DongleEmulator::ioWakeups() const {
    return engine->ioWakeups();
}

// Static on both sides, so the help text is available without constructing an emulator.
std::vector<std::string> DongleEmulator::commandHelp() {
    return EmulatorEngine::commandHelp();
}

}  // namespace lumvara
