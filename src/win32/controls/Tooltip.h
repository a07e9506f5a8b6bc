// Hints: one tooltip control for the window, with a tool per control. Lines of
// a hint are separated by a single line feed; a maximum tip width makes the
// tooltip break lines there. An empty hint shows nothing.
// https://learn.microsoft.com/windows/win32/controls/tooltip-controls
#pragma once

#include <windows.h>

#include <string_view>

namespace kestrow::win32 {

class Tooltip {
public:
    Tooltip() = default;
    Tooltip(const Tooltip&) = delete;
    Tooltip& operator=(const Tooltip&) = delete;
    ~Tooltip();

    bool Create(HINSTANCE instance, HWND parent);
    // Registers a control (a direct child of the parent) with an empty hint.
    void Add(HWND control);
    void SetText(HWND control, std::string_view text);
    // Shows and hides the hints: every mouse message for the parent or its
    // controls comes through here before it is dispatched.
    void Relay(const MSG& msg);

private:
    HWND hwnd_ = nullptr;
    HWND parent_ = nullptr;
};

}  // namespace kestrow::win32
