#pragma once
// The id of Lumvara's desktop entry (com.tarnwick.Lumvara.desktop), by which
// the desktop knows its windows, notifications and tray item. Any thread.

namespace lumvara {

inline constexpr const char* DESKTOP_ID = "com.tarnwick.Lumvara";

}  // namespace lumvara
