#!/usr/bin/env bash
# Builds Lumvara and runs every test: the Debian package installed on this
# machine and started from PATH (then removed), all tests under
# AddressSanitizer and UndefinedBehaviorSanitizer, the link and state machine
# tests under ThreadSanitizer, the Windows program cross-built with its tests
# and its end-to-end runs under wine,
# a bounded fuzzing run of the line parser, and the formatting and naming
# checks (the Windows-only files' names with the Windows build).
# Warnings are errors.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

fuzz_seconds=${LUMVARA_FUZZ_SECONDS:-60}
generator=(-G Ninja)
strict=(-DLUMVARA_WERROR=ON)

step() { printf '\n=== %s\n' "$*"; }

step "Formatting"
scripts/check-format.sh

step "Release build"
cmake -S . -B build "${generator[@]}" "${strict[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build

step "Debian package: built, checked, installed, started from PATH, removed"
scripts/check-package.sh build

step "Tests under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S . -B build-asan "${generator[@]}" "${strict[@]}" -DCMAKE_BUILD_TYPE=Debug \
    -DLUMVARA_BUILD_BENCH=OFF \
    -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
cmake --build build-asan
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build-asan --no-tests=error --output-on-failure --timeout 120 -j "$(nproc)"

step "Threaded tests (link, state machine, emulator, web query, firmware upgrade) under ThreadSanitizer"
cmake -S . -B build-tsan "${generator[@]}" "${strict[@]}" -DCMAKE_BUILD_TYPE=Debug \
    -DLUMVARA_BUILD_BENCH=OFF -DCMAKE_CXX_FLAGS="-fsanitize=thread"
cmake --build build-tsan
TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build-tsan -L threaded --no-tests=error --output-on-failure --timeout 180 -j "$(nproc)"

step "Windows: libraries from Debian's sources (cached), the program cross-built, its tests under wine"
windows_deps=$(scripts/build-windows-deps.sh)
cmake -S . -B build-windows "${generator[@]}" "${strict[@]}" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DLUMVARA_WINDOWS_DEPS="$windows_deps" \
    -DLUMVARA_BUILD_TESTS=ON -DLUMVARA_BUILD_BENCH=OFF \
    -DLUMVARA_DONGLE_EMULATOR="$PWD/build/lumvara-dongle-emu" \
    -DLUMVARA_HTTPS_TEST_SERVER="$PWD/build/https-test-server"
scripts/check-format.sh --windows-names build-windows
cmake --build build-windows
# The toolchain runs wine in prefixes of its own under build-windows.
ctest --test-dir build-windows --no-tests=error --output-on-failure --timeout 300

step "Fuzzing the line parser for ${fuzz_seconds} s"
cmake -S . -B build-fuzz "${generator[@]}" "${strict[@]}" -DCMAKE_CXX_COMPILER=clang++ \
    -DLUMVARA_BUILD_TESTS=OFF -DLUMVARA_BUILD_BENCH=OFF -DLUMVARA_BUILD_FUZZ=ON \
    -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined"
cmake --build build-fuzz --target fuzz_parser
corpus=$(mktemp -d)
trap 'rm -rf "$corpus"' EXIT
cp tests/fuzz/corpus/* "$corpus"/
build-fuzz/fuzz_parser -max_total_time="$fuzz_seconds" -print_final_stats=1 "$corpus"

step "All tests passed"
