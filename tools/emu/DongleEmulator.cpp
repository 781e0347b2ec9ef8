#include "tools/emu/DongleEmulator.hpp"

#include "tools/emu/EmulatorEngine.hpp"

DongleEmulator::DongleEmulator(EmulatorOptions options)
    : engine_(std::make_unique<EmulatorEngine>(std::move(options))) {}

DongleEmulator::~DongleEmulator() = default;

void DongleEmulator::start() {
    engine_->start();
}

std::string DongleEmulator::portPath() const {
    return engine_->portPath();
}

void DongleEmulator::command(std::string_view line) {
    engine_->submit(line);
}

bool DongleEmulator::waitForReceived(std::string_view line, std::chrono::milliseconds timeout) {
    return engine_->waitForReceived(line, timeout);
}

std::vector<std::string> DongleEmulator::receivedLines() const {
    return engine_->receivedLines();
}

bool DongleEmulator::waitUntilIdle(std::chrono::milliseconds timeout) {
    return engine_->waitUntilIdle(timeout);
}

bool DongleEmulator::quitRequested() const {
    return engine_->quitRequested();
}

bool DongleEmulator::isPluggedIn() const {
    return engine_->isPluggedIn();
}

std::string DongleEmulator::ptyPath() const {
    return engine_->ptyPath();
}

DongleSettings DongleEmulator::settings() const {
    return engine_->settings();
}

std::vector<std::string> DongleEmulator::describeState() const {
    return engine_->describeState();
}

std::size_t DongleEmulator::ioWakeups() const {
    return engine_->ioWakeups();
}

std::vector<std::string> DongleEmulator::commandHelp() {
    return EmulatorEngine::commandHelp();
}
