#include "win32/RefreshTickWin32.h"

#include <utility>

#include "win32/controls/ErrorBoundary.h"

namespace kestrow::win32 {

namespace {
// One form per program, and the hook is the thread's: it finds the tick here.
RefreshTick* activeTick = nullptr;
}  // namespace

void RefreshTick::Start(HWND window, UINT_PTR timerId, std::function<void()> tick) {
    Stop();
    window_ = window;
    timerId_ = timerId;
    tick_ = std::move(tick);
    lastRunMs_ = GetTickCount64();
    lastWasOverdue_ = false;
    SetTimer(window_, timerId_, kIntervalMs, nullptr);
    activeTick = this;
    // Without the hook the tick still comes from the timer, as long as no flood holds it.
    hook_ = SetWindowsHookExA(WH_GETMESSAGE, &RefreshTick::GetMessageHook, nullptr, GetCurrentThreadId());
}

void RefreshTick::Stop() {
    if (hook_) UnhookWindowsHookEx(hook_);
    hook_ = nullptr;
    if (activeTick == this) activeTick = nullptr;
    if (window_) KillTimer(window_, timerId_);
    window_ = nullptr;
    tick_ = nullptr;
}

void RefreshTick::OnTimer() {
    // The timer's own tick right after one run for being overdue would be a
    // second refresh within a few milliseconds: that one is left out.
    if (lastWasOverdue_ && GetTickCount64() - lastRunMs_ < kIntervalMs / 2) return;
    lastWasOverdue_ = false;
    Run();
}

void RefreshTick::Run() {
    if (running_ || !tick_) return;
    running_ = true;
    lastRunMs_ = GetTickCount64();
    Guarded(window_, tick_);
    running_ = false;
}

void RefreshTick::RunIfOverdue() {
    if (!tick_ || running_ || GetTickCount64() - lastRunMs_ < kOverdueMs) return;
    lastWasOverdue_ = true;
    Run();
}

LRESULT CALLBACK RefreshTick::GetMessageHook(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HC_ACTION && wParam == PM_REMOVE && activeTick) activeTick->RunIfOverdue();
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

}  // namespace kestrow::win32
