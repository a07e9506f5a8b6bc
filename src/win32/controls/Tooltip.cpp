// The hints' tools and their timing, fed by the message loop.
#include "win32/controls/Tooltip.h"

#include <windowsx.h>

namespace kestrow::win32 {
namespace {

constexpr UINT_PTR kShowTimer = 1;
constexpr UINT_PTR kHideTimer = 2;
constexpr UINT_PTR kPointerTimer = 3;
// While a hint is due or shown, how often the pointer is looked for on its
// control: the leave report comes once per hover time (400 ms) and may be
// followed by a late motion message that would show the hint again.
constexpr UINT kPointerCheckMs = 100;

}  // namespace

bool Tooltip::Create(HINSTANCE instance, HWND parent) {
    parent_ = parent;
    // The standard tooltip's delays, from the double-click time.
    initialMs_ = GetDoubleClickTime();
    reshowMs_ = initialMs_ / 5;
    shownMs_ = initialMs_ * 10;
    if (!hint_.Create(instance, parent)) return false;
    hint_.onTimer = [this](UINT_PTR timerId) { OnTimer(timerId); };
    return true;
}

Tooltip::Tool* Tooltip::Find(HWND control) {
    for (Tool& tool : tools_)
        if (tool.control == control) return &tool;
    return nullptr;
}

void Tooltip::Add(HWND control) {
    if (control && !Find(control)) tools_.push_back({control, std::string()});
}

void Tooltip::SetText(HWND control, std::string_view text) {
    Tool* tool = Find(control);
    if (!tool) return;
    tool->text = text;
    if (control == current_ && hint_.Shown()) ShowCurrent();
}

// No subclassing of the controls: a subclassed window pays a property look-up
// for every message it gets (a server round trip under Wine, several per
// refresh tick), so the message loop hands the messages over instead.
void Tooltip::Relay(const MSG& msg) {
    if (!hint_.Handle()) return;
    switch (msg.message) {
    case WM_MOUSEMOVE: {
        TrackLeaving(msg.hwnd);
        HWND control = ControlAt(msg);
        if (control != current_) Enter(control);
        return;
    }
    case WM_MOUSELEAVE:
        // A window left earlier may report after the pointer has reached the next.
        if (msg.hwnd != tracked_) return;
        tracked_ = nullptr;
        Enter(nullptr);
        return;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
        Dismiss();
        return;
    }
    if (msg.message >= WM_MOUSEFIRST && msg.message <= WM_MOUSELAST) Dismiss();  // clicks and the wheel
}

HWND Tooltip::ControlAt(const MSG& msg) const {
    for (const Tool& tool : tools_)
        if (tool.control == msg.hwnd) return msg.hwnd;
    if (msg.hwnd != parent_) return nullptr;
    // A disabled control gets no mouse messages: they go to the parent, and
    // the control is found by its rectangle there.
    const POINT point{GET_X_LPARAM(msg.lParam), GET_Y_LPARAM(msg.lParam)};
    for (const Tool& tool : tools_) {
        if (!IsWindowVisible(tool.control)) continue;
        RECT rect{};
        GetWindowRect(tool.control, &rect);
        MapWindowPoints(nullptr, parent_, reinterpret_cast<POINT*>(&rect), 2);
        if (PtInRect(&rect, point)) return tool.control;
    }
    return nullptr;
}

void Tooltip::Enter(HWND control) {
    const bool wasShown = hint_.Shown();
    current_ = control;
    dismissed_ = false;
    hint_.Hide();
    KillTimers();
    const Tool* tool = control ? Find(control) : nullptr;
    if (tool && !tool->text.empty()) {
        SetTimer(hint_.Handle(), kShowTimer, wasShown ? reshowMs_ : initialMs_, nullptr);
        SetTimer(hint_.Handle(), kPointerTimer, kPointerCheckMs, nullptr);
    }
}

void Tooltip::Dismiss() {
    if (!current_ || dismissed_) return;
    dismissed_ = true;
    hint_.Hide();
    // The look for the pointer goes on: a leave report may never come (a
    // click posted by another program while the pointer was elsewhere), and
    // the control must be entered afresh once the pointer is off it.
    for (const UINT_PTR timerId : {kShowTimer, kHideTimer}) KillTimer(hint_.Handle(), timerId);
}

void Tooltip::KillTimers() {
    for (const UINT_PTR timerId : {kShowTimer, kHideTimer, kPointerTimer}) KillTimer(hint_.Handle(), timerId);
}

// The pointer is on the current control's rectangle, and no other window
// (another program's, or a menu) covers the form there.
bool Tooltip::PointerOnCurrent() const {
    POINT pointer{};
    RECT rect{};
    if (!current_ || !GetCursorPos(&pointer) || !GetWindowRect(current_, &rect) || !PtInRect(&rect, pointer))
        return false;
    const HWND under = WindowFromPoint(pointer);
    return under && GetAncestor(under, GA_ROOT) == GetAncestor(parent_, GA_ROOT);
}

void Tooltip::OnTimer(UINT_PTR timerId) {
    if (timerId == kPointerTimer) {
        if (!PointerOnCurrent()) Enter(nullptr);
        return;
    }
    KillTimer(hint_.Handle(), timerId);
    if (timerId == kShowTimer && current_ && !dismissed_) {
        if (!PointerOnCurrent()) {
            Enter(nullptr);
            return;
        }
        ShowCurrent();
        SetTimer(hint_.Handle(), kHideTimer, shownMs_, nullptr);
    }
    if (timerId == kHideTimer) Dismiss();
}

void Tooltip::ShowCurrent() {
    const Tool* tool = Find(current_);
    POINT pointer{};
    if (!tool || !IsWindow(current_) || !GetCursorPos(&pointer)) {
        hint_.Hide();
        return;
    }
    hint_.ShowAt(pointer, tool->text);
}

// WM_MOUSELEAVE tells when the pointer leaves the form for good, which no
// message of ours would.
void Tooltip::TrackLeaving(HWND window) {
    if (window == tracked_) return;
    TRACKMOUSEEVENT track{};
    track.cbSize = sizeof track;
    track.dwFlags = TME_LEAVE;
    track.hwndTrack = window;
    tracked_ = TrackMouseEvent(&track) ? window : nullptr;
}

}  // namespace kestrow::win32
