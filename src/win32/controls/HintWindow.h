// The popup that shows a hint (window class "KestrowHint"): a topmost tool
// window with a thin border in the system's tooltip colours and the status
// font, showing text of one or more lines below and right of the pointer,
// kept on the pointer's monitor. It takes neither the focus nor the mouse.
// The shown text is its window text.
#pragma once

#include <windows.h>

#include <functional>
#include <string_view>

#include "win32/controls/Fonts.h"

namespace kestrow::win32 {

class HintWindow {
public:
    HintWindow() = default;
    HintWindow(const HintWindow&) = delete;
    HintWindow& operator=(const HintWindow&) = delete;
    ~HintWindow();

    bool Create(HINSTANCE instance, HWND owner);
    HWND Handle() const { return hwnd_; }

    // Shows the text for the pointer at `pointer` (screen coordinates); an
    // empty text hides the window instead.
    void ShowAt(POINT pointer, std::string_view text);
    void Hide();
    bool Shown() const;

    // WM_TIMER of the window: its timers serve the hints' delays.
    std::function<void(UINT_PTR timerId)> onTimer;

private:
    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
    void Paint();
    HFONT TextFont() const;

    HWND hwnd_ = nullptr;
    Font statusFont_;
};

}  // namespace kestrow::win32
