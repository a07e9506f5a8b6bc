// Push button creation and click recognition.
#include "win32/controls/Button.h"

namespace kestrow::win32 {

bool Button::Create(HINSTANCE instance, const Args& args) {
    hwnd_ = CreateWindowExA(0, "BUTTON", args.caption, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON,
                            args.left, args.top, args.width, args.height, args.parent,
                            reinterpret_cast<HMENU>(static_cast<INT_PTR>(args.id)), instance, nullptr);
    if (!hwnd_) return false;
    SendMessageA(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(args.font), FALSE);
    return true;
}

bool Button::HandleParentCommand(WPARAM wParam, LPARAM lParam) {
    if (!hwnd_ || reinterpret_cast<HWND>(lParam) != hwnd_ || HIWORD(wParam) != BN_CLICKED) return false;
    if (onClick) onClick();
    return true;
}

}  // namespace kestrow::win32
