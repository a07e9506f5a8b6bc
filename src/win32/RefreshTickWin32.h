// The form's 100 ms refresh tick: host ports, display, travel limits and the
// watchdog all run on it.
//
// It comes as WM_TIMER, and Windows makes a WM_TIMER only when no posted
// message waits. A network client that never stops sending keeps socket
// messages waiting, and would hold the tick back (and with it the travel
// limits) for as long as it sends. So every message this thread takes from
// its queue, in any message loop, also looks whether the tick is overdue and
// runs it then.
#pragma once

#include <windows.h>

#include <functional>

namespace kestrow::win32 {

class RefreshTick {
public:
    static constexpr UINT kIntervalMs = 100;
    // A tick this late runs from the next message taken, whatever it is.
    static constexpr ULONGLONG kOverdueMs = kIntervalMs + kIntervalMs / 10;

    RefreshTick() = default;
    RefreshTick(const RefreshTick&) = delete;
    RefreshTick& operator=(const RefreshTick&) = delete;
    ~RefreshTick() { Stop(); }

    // Ticks go to tick, by a timer on window with the id timerId.
    void Start(HWND window, UINT_PTR timerId, std::function<void()> tick);
    void Stop();
    // The timer's WM_TIMER.
    void OnTimer();

private:
    void Run();
    void RunIfOverdue();
    static LRESULT CALLBACK GetMessageHook(int code, WPARAM wParam, LPARAM lParam);

    HWND window_ = nullptr;
    UINT_PTR timerId_ = 0;
    std::function<void()> tick_;
    HHOOK hook_ = nullptr;
    ULONGLONG lastRunMs_ = 0;
    bool lastWasOverdue_ = false;
    bool running_ = false;  // a tick that pumps messages is not entered again
};

}  // namespace kestrow::win32
