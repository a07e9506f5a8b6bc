#include "win32/FormGeometryWin32.h"

namespace kestrow::win32 {
namespace {

ScreenRect FromRect(const RECT& r) { return {r.left, r.top, r.right - r.left, r.bottom - r.top}; }

}  // namespace

MonitorArea Win32FormGeometry::MonitorNearest(std::int32_t x, std::int32_t y) const {
    MONITORINFO info{};
    info.cbSize = sizeof info;
    HMONITOR monitor = MonitorFromPoint(POINT{x, y}, MONITOR_DEFAULTTONEAREST);
    if (!GetMonitorInfoA(monitor, &info)) {
        // No monitor answers: keep to the primary screen.
        const RECT screen{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
        return {FromRect(screen), FromRect(screen)};
    }
    return {FromRect(info.rcMonitor), FromRect(info.rcWork)};
}

}  // namespace kestrow::win32
