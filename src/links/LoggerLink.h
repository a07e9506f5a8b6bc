// The Logger32 link: find its window, announce up to five times, then carry out
// its move and azimuth requests, and tell it when closing.
#pragma once

#include <cstdint>
#include <string>

#include "core/Planner.h"
#include "core/RotatorState.h"
#include "core/WindowView.h"

namespace kestrow {

using WindowHandle = std::uintptr_t;  // 0 = none

// Window messaging as the link needs it (FindWindowA, RegisterWindowMessageA,
// PostMessageA on Windows).
class LoggerMessenger {
public:
    virtual ~LoggerMessenger() = default;
    virtual WindowHandle FindLoggerWindow() = 0;  // top-level window titled "Logger32"
    // Whether a window found before still exists (IsWindow on Windows).
    virtual bool WindowExists(WindowHandle window) = 0;
    virtual std::uint32_t RegisterMessage(const std::string& name) = 0;
    virtual void Post(WindowHandle window, std::uint32_t message, std::int32_t wParam, std::int32_t lParam) = 0;
};

class LoggerLink {
public:
    LoggerLink(RotatorState& state, WindowView& window, Planner& planner, LoggerMessenger& messenger)
        : s_(state), window_(window), planner_(planner), messenger_(messenger) {}

    void SetMainWindow(WindowHandle mainWindow) { mainWindow_ = mainWindow; }
    void Reset();  // searching again: no window, not linked, no attempts

    // True exactly when the announcements are spent without an answer. A
    // Logger32 window that went away is looked for again, as at start-up.
    bool AdvanceLoggerLink();
    // True when the message was a link message and is handled.
    bool LoggerMessageHook(WindowHandle target, std::uint32_t message, std::int32_t wParam, std::int32_t lParam);
    void NotifyLoggerClosing();

private:
    RotatorState& s_;
    WindowView& window_;
    Planner& planner_;
    LoggerMessenger& messenger_;
    WindowHandle mainWindow_ = 0;
    WindowHandle loggerWindow_ = 0;
    std::uint32_t loggerMessage_ = 0;
    std::int32_t loggerAttempts_ = 0;
    bool loggerLinked_ = false;
};

}  // namespace kestrow
