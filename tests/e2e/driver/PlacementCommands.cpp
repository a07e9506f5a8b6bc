// Commands that look at where a top-level window is and what it belongs to:
// maximized or minimized, the monitor (bounds and work area) it is on, and
// its owner window.
#include <string>

#include "Commands.h"

namespace driver {

namespace {

void RectRow(const RECT& rect, Reply& reply) {
    reply.Row({std::to_string(rect.left), std::to_string(rect.top), std::to_string(rect.right),
               std::to_string(rect.bottom)});
}

// placement HWND: zoomed iconic (each 0 or 1)
void Placement(const Request& request, Reply& reply) {
    HWND window = TargetWindow(request);
    reply.Row({IsZoomed(window) ? "1" : "0", IsIconic(window) ? "1" : "0"});
}

// monitor HWND: the bounds, then the work area, of the monitor nearest the
// window, each as left top right bottom
void Monitor(const Request& request, Reply& reply) {
    HMONITOR monitor = MonitorFromWindow(TargetWindow(request), MONITOR_DEFAULTTONEAREST);
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (!monitor || !GetMonitorInfoA(monitor, &info)) throw CommandError("no monitor information");
    RectRow(info.rcMonitor, reply);
    RectRow(info.rcWork, reply);
}

// owner HWND: the window's owner, 0 when it has none
void Owner(const Request& request, Reply& reply) {
    reply.Row({WindowHandleText(GetWindow(TargetWindow(request), GW_OWNER))});
}

}  // namespace

void AddPlacementCommands(std::map<std::string, Command>& commands) {
    commands["placement"] = Placement;
    commands["monitor"] = Monitor;
    commands["owner"] = Owner;
}

}  // namespace driver
