// The up and down buttons of a spin edit (window class "KestrowSpinButtons"):
// two halves drawn as scroll arrows. A press on a half steps once, holding it
// repeats, first after a pause and then faster, while the pointer stays on
// that half. The buttons never take the focus.
// https://learn.microsoft.com/windows/win32/api/winuser/nf-winuser-drawframecontrol
#pragma once

#include <windows.h>

#include <functional>

namespace kestrow::win32 {

class SpinButtons {
public:
    struct Args {
        HWND parent = nullptr;
        int id = 0;
        int left = 0, top = 0, width = 0, height = 0;
    };

    SpinButtons() = default;
    SpinButtons(const SpinButtons&) = delete;
    SpinButtons& operator=(const SpinButtons&) = delete;
    ~SpinButtons();

    bool Create(HINSTANCE instance, const Args& args);
    HWND Handle() const { return hwnd_; }

    // Shows one half pressed for a moment (+1 the upper, -1 the lower), as
    // for a step made with the arrow keys.
    void Flash(int direction);

    // A step: +1 from the upper half, -1 from the lower.
    std::function<void(int direction)> onStep;
    // A press begins (before its first step), and a press ends on its half.
    std::function<void()> onPress;
    std::function<void()> onRelease;

private:
    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
    void Paint();
    int HalfAt(LPARAM position) const;  // +1 upper, -1 lower, 0 outside
    void Press(LPARAM position);
    void Repeat();
    void EndPress();
    void Step(int direction);

    HWND hwnd_ = nullptr;
    int pressed_ = 0;        // the half held with the mouse, 0 when none
    bool onPressed_ = false;  // the pointer is on the held half: it repeats and looks pushed
    bool repeating_ = false;  // past the first pause
    int flashed_ = 0;        // the half shown pushed after an arrow key
};

}  // namespace kestrow::win32
