// A stand-in for the HID upgrade library, built as HidDfu.dll: it accepts
// only the dongle's identity and an existing image file, reports progress
// 0, 50 and 100, and finishes successfully; fakeHidDfuConnected tells
// whether it was left connected. Built with FAKE_HIDDFU_FAILING, every
// upgrade ends in failure. Built without
// hidDfuDisconnect (FAKE_HIDDFU_INCOMPLETE), it is a library that lacks an
// operation.

#include <windows.h>

#include <cstdio>

namespace {
int polls = 0;
bool connected = false;
}  // namespace

extern "C" {

__declspec(dllexport) int __stdcall hidDfuConnect(unsigned short vid, unsigned short pid,
                                                  unsigned short usage, unsigned short usagePage,
                                                  unsigned long* count) {
    if (vid != 0x0A12 || pid != 0x4007 || usage != 1 || usagePage != 0xFF00) return -9;
    *count = 1;
    polls = 0;
    connected = true;
    return 0;
}

__declspec(dllexport) int __stdcall hidDfuUpgradeBin(const char* fileName) {
    FILE* image = std::fopen(fileName, "rb");
    if (!image) return -4;
    std::fclose(image);
    return 0;
}

__declspec(dllexport) int __stdcall hidDfuGetProgress() {
    const int progress[] = {0, 50, 100};
    return progress[polls < 2 ? polls++ : 2];
}

__declspec(dllexport) int __stdcall hidDfuGetResult() {
#if defined(FAKE_HIDDFU_FAILING)
    return -3;
#else
    return 0;
#endif
}

#if !defined(FAKE_HIDDFU_INCOMPLETE)
__declspec(dllexport) int __stdcall hidDfuDisconnect() {
    connected = false;
    return 0;
}
#endif

__declspec(dllexport) int __stdcall fakeHidDfuConnected() {
    return connected ? 1 : 0;
}
}
