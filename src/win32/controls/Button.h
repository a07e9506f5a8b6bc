// A push button (BUTTON class, BS_PUSHBUTTON) with a click callback. The parent
// passes on its WM_COMMAND; the button recognises its own click.
// https://learn.microsoft.com/windows/win32/controls/buttons
#pragma once

#include <windows.h>

#include <functional>

namespace kestrow::win32 {

class Button {
public:
    struct Args {
        HWND parent = nullptr;
        int id = 0;
        int left = 0, top = 0, width = 0, height = 0;
        const char* caption = "";
        HFONT font = nullptr;
    };

    bool Create(HINSTANCE instance, const Args& args);
    HWND Handle() const { return hwnd_; }

    // True when the WM_COMMAND was this button's click (onClick has run).
    bool HandleParentCommand(WPARAM wParam, LPARAM lParam);

    std::function<void()> onClick;

private:
    HWND hwnd_ = nullptr;
};

}  // namespace kestrow::win32
