#pragma once
// One protocol line, built once and never changed. Host commands are written
// to the port as `bytes`; received messages carry bytes built the same way,
// which nothing reads.

#include <optional>
#include <string>
#include <string_view>

namespace lumvara {

class VeskMessage {
  public:
    // bytes = ["BC:" when isSend] + header + ["=" + payload when given] + CR LF.
    // A command (isSend) whose payload holds a control character throws
    // std::invalid_argument.
    VeskMessage(bool isSend, std::string_view header,
                const std::optional<std::string>& payload = std::nullopt);
    // Messages are owned through base pointers; nothing else is virtual.
    virtual ~VeskMessage() = default;
    VeskMessage(const VeskMessage&) = delete;
    VeskMessage& operator=(const VeskMessage&) = delete;

    // The message as type T, or null when it is of another type.
    template <class T>
    const T* as() const {
        return dynamic_cast<const T*>(this);
    }
    template <class T>
    bool is() const {
        return as<T>() != nullptr;
    }

    const bool isSend;
    const std::string header;
    const std::string bytes;
};

}  // namespace lumvara
