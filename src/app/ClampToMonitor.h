// Keeps a window rectangle on a monitor: inside its bounds horizontally and
// inside its work area (less task bars) vertically.
#pragma once

#include <cstdint>

namespace kestrow {

struct ScreenRect {
    std::int32_t left = 0, top = 0, width = 0, height = 0;
};

struct MonitorArea {
    ScreenRect bounds;
    ScreenRect workArea;
};

struct WindowPosition {
    std::int32_t left = 0, top = 0;
};

// The monitor is the one nearest to (left, top); the caller looks it up.
WindowPosition ClampToMonitor(std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height,
                              const MonitorArea& monitor);

}  // namespace kestrow
