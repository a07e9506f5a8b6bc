// Hints: one hint popup for the window, and a hint text per control. Lines of
// a hint are separated by a line feed; an empty hint shows nothing. A hint
// shows once the pointer has rested on its control for the double-click time
// (sooner when moving on from a shown hint), and goes when the pointer moves
// to another control or leaves (looked for every 100 ms while a hint is due
// or shown), on a click or a key, and after ten times that
// time: the standard tooltip's delays.
// https://learn.microsoft.com/windows/win32/controls/tooltip-controls
#pragma once

#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

#include "win32/controls/HintWindow.h"

namespace kestrow::win32 {

class Tooltip {
public:
    Tooltip() = default;
    Tooltip(const Tooltip&) = delete;
    Tooltip& operator=(const Tooltip&) = delete;

    bool Create(HINSTANCE instance, HWND parent);
    // Registers a control (a direct child of the parent) with an empty hint.
    void Add(HWND control);
    void SetText(HWND control, std::string_view text);
    // Shows and hides the hints: every mouse and key message for the parent
    // or its controls comes through here before it is dispatched.
    void Relay(const MSG& msg);

private:
    struct Tool {
        HWND control;
        std::string text;
    };

    Tool* Find(HWND control);
    HWND ControlAt(const MSG& msg) const;
    void Enter(HWND control);
    void Dismiss();
    void KillTimers();
    bool PointerOnCurrent() const;
    void OnTimer(UINT_PTR timerId);
    void ShowCurrent();
    void TrackLeaving(HWND window);

    HintWindow hint_;
    HWND parent_ = nullptr;
    std::vector<Tool> tools_;
    HWND current_ = nullptr;  // the control under the pointer, if it has a tool
    bool dismissed_ = false;  // no hint for it until the pointer reaches another control
    HWND tracked_ = nullptr;  // the window whose WM_MOUSELEAVE is awaited
    UINT initialMs_ = 500, reshowMs_ = 100, shownMs_ = 5000;
};

}  // namespace kestrow::win32
