/*
 * Polls a condition on the calling thread, sleeping 2 ms between tries, until it holds or time
 * runs out.
 */
#pragma once
// Waits for a condition that another thread brings about.

#include <chrono>
#include <thread>

template <class Condition>
bool eventually(Condition condition,
                std::chrono::milliseconds timeout = std::chrono::milliseconds(5000)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Tried before the clock is read, so even a zero timeout gets one try.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}
