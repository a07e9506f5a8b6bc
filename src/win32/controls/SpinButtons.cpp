// The spin buttons: painting, the press with its repeat, and the flash of a
// keyboard step.
#include "win32/controls/SpinButtons.h"

#include <windowsx.h>

#include "win32/controls/Gdi.h"
#include "win32/controls/ObjectWindowProc.h"
#include "win32/controls/Window.h"
#include "win32/controls/WindowNames.h"

namespace kestrow::win32 {
namespace {

constexpr UINT_PTR kRepeatTimer = 1;
constexpr UINT_PTR kFlashTimer = 2;
// The pauses of the common up-down control: the first step at the press, the
// next after half a second, then ten a second.
constexpr UINT kFirstRepeatMs = 500;
constexpr UINT kRepeatMs = 100;
constexpr UINT kFlashMs = 250;
// The sunken edge that the buttons share with their field's edit.
constexpr int kEdge = 2;

bool RegisterSpinButtonsClass(HINSTANCE instance, WNDPROC windowProc) {
    WNDCLASSEXA windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = windowProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
    windowClass.lpszClassName = kSpinButtonsClass;
    return RegisterClassOnce(windowClass);
}

// The two halves inside the edge: [0] the upper, [1] the lower.
void Halves(HWND window, RECT (&halves)[2]) {
    RECT inside{};
    GetClientRect(window, &inside);
    inside.top += kEdge;
    inside.bottom -= kEdge;
    inside.right -= kEdge;
    const int middle = inside.top + (inside.bottom - inside.top) / 2;
    halves[0] = {inside.left, inside.top, inside.right, middle};
    halves[1] = {inside.left, middle, inside.right, inside.bottom};
}

}  // namespace

SpinButtons::~SpinButtons() {
    if (!hwnd_) return;
    if (GetCapture() == hwnd_) ReleaseCapture();
    SetWindowLongPtrA(hwnd_, GWLP_USERDATA, 0);
}

bool SpinButtons::Create(HINSTANCE instance, const Args& args) {
    if (!RegisterSpinButtonsClass(instance, &SpinButtons::WindowProc)) return false;
    hwnd_ = CreateWindowExA(0, kSpinButtonsClass, "", WS_CHILD | WS_VISIBLE, args.left, args.top, args.width,
                            args.height, args.parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(args.id)),
                            instance, this);
    return hwnd_ != nullptr;
}

void SpinButtons::Flash(int direction) {
    if (!hwnd_) return;
    flashed_ = direction > 0 ? +1 : -1;
    InvalidateRect(hwnd_, nullptr, FALSE);
    SetTimer(hwnd_, kFlashTimer, kFlashMs, nullptr);
}

LRESULT CALLBACK SpinButtons::WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return ObjectWindowProc<SpinButtons, &SpinButtons::hwnd_, &SpinButtons::HandleMessage>(hwnd, message, wParam,
                                                                                           lParam);
}

LRESULT SpinButtons::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT:
        Paint();
        return 0;
    case WM_ERASEBKGND:
        return 1;  // WM_PAINT covers every pixel
    case WM_LBUTTONDOWN:
        Press(lParam);
        return 0;
    case WM_MOUSEMOVE:
        if (pressed_ && (HalfAt(lParam) == pressed_) != onPressed_) {
            onPressed_ = !onPressed_;
            InvalidateRect(hwnd_, nullptr, FALSE);
        }
        return 0;
    case WM_LBUTTONUP: {
        const bool released = pressed_ && onPressed_;
        EndPress();
        if (released && onRelease) onRelease();
        return 0;
    }
    case WM_TIMER:
        if (wParam == kRepeatTimer) Repeat();
        if (wParam == kFlashTimer) {
            KillTimer(hwnd_, kFlashTimer);
            flashed_ = 0;
            InvalidateRect(hwnd_, nullptr, FALSE);
        }
        return 0;
    case WM_CAPTURECHANGED:
        if (reinterpret_cast<HWND>(lParam) != hwnd_) EndPress();
        return 0;
    case WM_CANCELMODE:
        EndPress();
        break;
    case WM_ENABLE:
        EndPress();
        InvalidateRect(hwnd_, nullptr, FALSE);
        return 0;
    }
    return DefWindowProcA(hwnd_, message, wParam, lParam);
}

int SpinButtons::HalfAt(LPARAM position) const {
    RECT halves[2];
    Halves(hwnd_, halves);
    const POINT point{GET_X_LPARAM(position), GET_Y_LPARAM(position)};
    if (PtInRect(&halves[0], point)) return +1;
    if (PtInRect(&halves[1], point)) return -1;
    return 0;
}

void SpinButtons::Press(LPARAM position) {
    const int half = HalfAt(position);
    if (!half || !IsWindowEnabled(hwnd_)) return;
    if (onPress) onPress();
    pressed_ = half;
    onPressed_ = true;
    repeating_ = false;
    InvalidateRect(hwnd_, nullptr, FALSE);
    SetCapture(hwnd_);
    SetTimer(hwnd_, kRepeatTimer, kFirstRepeatMs, nullptr);
    Step(half);
}

void SpinButtons::Repeat() {
    if (!pressed_) {
        KillTimer(hwnd_, kRepeatTimer);
        return;
    }
    if (!repeating_) {
        repeating_ = true;
        SetTimer(hwnd_, kRepeatTimer, kRepeatMs, nullptr);  // replaces the first pause
    }
    if (onPressed_) Step(pressed_);
}

void SpinButtons::EndPress() {
    if (!pressed_) return;
    pressed_ = 0;  // first: ReleaseCapture sends WM_CAPTURECHANGED back here
    onPressed_ = false;
    KillTimer(hwnd_, kRepeatTimer);
    if (GetCapture() == hwnd_) ReleaseCapture();
    InvalidateRect(hwnd_, nullptr, FALSE);
}

void SpinButtons::Step(int direction) {
    if (onStep) onStep(direction);
}

void SpinButtons::Paint() {
    PaintDc windowDc(hwnd_);
    RECT client{};
    GetClientRect(hwnd_, &client);
    // The edit's sunken edge goes on around the buttons, so the field and its
    // buttons read as one control.
    DrawEdge(windowDc.Handle(), &client, EDGE_SUNKEN, BF_TOP | BF_BOTTOM | BF_RIGHT);
    RECT halves[2];
    Halves(hwnd_, halves);
    const bool enabled = IsWindowEnabled(hwnd_) != FALSE;
    for (int index = 0; index < 2; ++index) {
        const int direction = index == 0 ? +1 : -1;
        const bool pushed = (pressed_ == direction && onPressed_) || flashed_ == direction;
        UINT state = index == 0 ? DFCS_SCROLLUP : DFCS_SCROLLDOWN;
        if (pushed && enabled) state |= DFCS_PUSHED;
        if (!enabled) state |= DFCS_INACTIVE;
        DrawFrameControl(windowDc.Handle(), &halves[index], DFC_SCROLL, state);
    }
}

}  // namespace kestrow::win32
