#pragma once
// Sends a udev event for a made-up tty as udevd itself would, on the netlink
// group that udev's monitors listen on, so that a real udev monitor can be
// tested where no device is plugged in (and no udevd runs). Needs
// CAP_NET_ADMIN (root); for tests and benchmarks only.

#include <linux/netlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace lumvara::test {

// libudev's hash of the subsystem name, which its monitors' socket filter
// compares (MurmurHash2, seed 0).
inline std::uint32_t udevSubsystemHash(std::string_view text) {
    constexpr std::uint32_t M = 0x5bd1e995;
    std::uint32_t hash = static_cast<std::uint32_t>(text.size());
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t left = text.size();
    for (; left >= 4; bytes += 4, left -= 4) {
        std::uint32_t k =
            bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
        k *= M;
        k ^= k >> 24;
        k *= M;
        hash = hash * M ^ k;
    }
    switch (left) {
        case 3:
            hash ^= static_cast<std::uint32_t>(bytes[2]) << 16;
            [[fallthrough]];
        case 2:
            hash ^= static_cast<std::uint32_t>(bytes[1]) << 8;
            [[fallthrough]];
        case 1:
            hash ^= bytes[0];
            hash *= M;
    }
    hash ^= hash >> 13;
    hash *= M;
    return hash ^ (hash >> 15);
}

// `action` ("add", "remove") for the tty `name`; false when it could not be sent.
inline bool sendUdevTtyEvent(const std::string& action, const std::string& name) {
    std::string properties;
    for (const std::string& property :
         {"ACTION=" + action, "DEVPATH=/devices/virtual/tty/" + name, std::string("SUBSYSTEM=tty"),
          "DEVNAME=/dev/" + name, std::string("SEQNUM=1"), std::string("USEC_INITIALIZED=1")}) {
        properties += property;
        properties += '\0';
    }
    struct Header {
        char prefix[8];
        std::uint32_t magic;  // network order, as the hashes
        std::uint32_t headerSize;
        std::uint32_t propertiesOffset;
        std::uint32_t propertiesLength;
        std::uint32_t subsystemHash;
        std::uint32_t devtypeHash;
        std::uint32_t tagBloomHigh;
        std::uint32_t tagBloomLow;
    } header{};
    std::memcpy(header.prefix, "libudev", 8);
    header.magic = htonl(0xfeedcafe);
    header.headerSize = sizeof header;
    header.propertiesOffset = sizeof header;
    header.propertiesLength = static_cast<std::uint32_t>(properties.size());
    header.subsystemHash = htonl(udevSubsystemHash("tty"));
    std::string message(reinterpret_cast<const char*>(&header), sizeof header);
    message += properties;

    const int socket = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_KOBJECT_UEVENT);
    if (socket < 0) return false;
    sockaddr_nl self{};
    self.nl_family = AF_NETLINK;
    sockaddr_nl udevGroup{};
    udevGroup.nl_family = AF_NETLINK;
    udevGroup.nl_groups = 2;  // udevd's; the kernel's is 1
    const bool sent =
        bind(socket, reinterpret_cast<sockaddr*>(&self), sizeof self) == 0 &&
        sendto(socket, message.data(), message.size(), 0, reinterpret_cast<sockaddr*>(&udevGroup),
               sizeof udevGroup) == static_cast<ssize_t>(message.size());
    close(socket);
    return sent;
}

}  // namespace lumvara::test
