#include "app/ClampToMonitor.h"

namespace kestrow {
namespace {

// Sums of screen coordinates in 64 bits: positions come from the settings file.
std::int64_t Wide(std::int32_t v) { return v; }

}  // namespace

WindowPosition ClampToMonitor(std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height,
                              const MonitorArea& monitor) {
    const ScreenRect& b = monitor.bounds;
    const ScreenRect& w = monitor.workArea;
    std::int64_t x = left;
    std::int64_t y = top;
    if (x < b.left) x = b.left;
    if (x + width > Wide(b.left) + b.width) x = Wide(b.left) + b.width - width;
    const std::int64_t workBottom = Wide(w.top) + w.height;
    if (y > workBottom - height) y = workBottom - height;
    if (y < w.top) y = w.top;
    return {std::int32_t(x), std::int32_t(y)};
}

}  // namespace kestrow
