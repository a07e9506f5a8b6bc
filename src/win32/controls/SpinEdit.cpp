// The spin edit: value, range, colours, the typed-character filter and the
// steps of the buttons, the arrow keys and the wheel.
#include "win32/controls/SpinEdit.h"

#include <string>

#include "win32/controls/ErrorBoundary.h"
#include "win32/controls/Window.h"
#include "win32/controls/WindowNames.h"
#include "settings/ParseInteger.h"

namespace kestrow::win32 {
namespace {

// The buttons stand inside the given width, over the edit's right edge, so
// that the two share one sunken border.
constexpr int kButtonsWidth = 16;
constexpr int kButtonsOverlap = 2;

// Digits and signs only; control characters (backspace, paste, undo) pass,
// Enter does not, as it has no meaning in the field.
bool IsAcceptedCharacter(WPARAM character) {
    return (character >= '0' && character <= '9') || character == '+' || character == '-' ||
           (character < 32 && character != '\r');
}

}  // namespace

SpinEdit::~SpinEdit() {
    // Normally the edit is gone by now (WM_NCDESTROY detached us); if not,
    // it gets its own procedure back and forgets this object.
    if (!edit_) return;
    SetWindowLongPtrA(edit_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(editProc_));
    SetWindowLongPtrA(edit_, GWLP_USERDATA, 0);
}

bool SpinEdit::Create(HINSTANCE instance, const Args& args) {
    minValue_ = args.minValue;
    maxValue_ = args.maxValue;
    const int editWidth = args.width > kButtonsWidth ? args.width - kButtonsWidth : 0;
    edit_ = CreateWindowExA(WS_EX_CLIENTEDGE, "EDIT", "", WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL,
                            args.left, args.top, editWidth, args.height, args.parent,
                            reinterpret_cast<HMENU>(static_cast<INT_PTR>(args.id)), instance, nullptr);
    if (!edit_) return false;
    SendMessageA(edit_, WM_SETFONT, reinterpret_cast<WPARAM>(args.font), FALSE);
    // Narrow margins: three digits must fit beside the buttons.
    SendMessageA(edit_, EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, MAKELPARAM(1, 1));
    // Our procedure in front of the edit's: `this` first, so that it is
    // there for the first message.
    SetWindowLongPtrA(edit_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    editProc_ = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(edit_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&SpinEdit::EditProc)));
    if (!editProc_) return false;

    SpinButtons::Args buttons{.parent = args.parent, .id = args.id + kUpDownIdOffset,
                              .left = args.left + editWidth - kButtonsOverlap, .top = args.top,
                              .width = kButtonsWidth, .height = args.height};
    if (!buttons_.Create(instance, buttons)) return false;
    buttons_.onStep = [this](int direction) { Step(direction); };
    // As with the common up-down control, a press puts the caret in the
    // field and a release selects its text, ready to be typed over.
    buttons_.onPress = [this] {
        if (edit_) SetFocus(edit_);
    };
    buttons_.onRelease = [this] {
        if (edit_) SendMessageA(edit_, EM_SETSEL, 0, -1);
    };

    SetValue(args.value);
    return true;
}

std::int32_t SpinEdit::Clamp(std::int64_t value) const {
    if (value < minValue_) return minValue_;
    if (value > maxValue_) return maxValue_;
    return static_cast<std::int32_t>(value);
}

void SpinEdit::SetValue(std::int32_t value) {
    if (edit_) SetWindowTextA(edit_, std::to_string(Clamp(value)).c_str());
}

std::int32_t SpinEdit::Value() const {
    if (!edit_) return minValue_;
    const std::string text = WindowText(edit_);
    ParsedInteger parsed = ParseInteger(text);
    return parsed.accepted ? parsed.value : minValue_;
}

void SpinEdit::Step(int steps) {
    SetValue(Clamp(static_cast<std::int64_t>(Value()) + steps));
}

void SpinEdit::SetFontColor(Color color) {
    fontColor_ = color;
    if (edit_) InvalidateRect(edit_, nullptr, TRUE);
}

void SpinEdit::SetBackColor(Color color) {
    backColor_ = color;
    if (edit_) InvalidateRect(edit_, nullptr, TRUE);
}

void SpinEdit::SetEnabled(bool enabled) {
    if (edit_) EnableWindow(edit_, enabled);
    if (HWND buttons = buttons_.Handle()) EnableWindow(buttons, enabled);
}

bool SpinEdit::HandleParentColor(HDC dc, HWND child, LRESULT& result) {
    if (!edit_ || child != edit_) return false;
    SetTextColor(dc, ResolveColor(fontColor_));
    SetBkColor(dc, ResolveColor(backColor_));
    result = reinterpret_cast<LRESULT>(background_.For(backColor_));
    return true;
}

// The edit's procedure in front of the EDIT class's: `this` sits in the
// edit's GWLP_USERDATA, free for the application, and read without a server
// request under Wine (a window property would cost one per message).
LRESULT CALLBACK SpinEdit::EditProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<SpinEdit*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    if (!self || !self->editProc_) return DefWindowProcA(hwnd, message, wParam, lParam);
    if (message == WM_NCDESTROY) {
        const WNDPROC editProc = self->editProc_;
        SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(editProc));
        SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
        self->edit_ = nullptr;
        return CallWindowProcA(editProc, hwnd, message, wParam, lParam);
    }
    LRESULT result = 0;
    Guarded(hwnd, [&] { result = self->HandleEditMessage(message, wParam, lParam); });
    return result;
}

LRESULT SpinEdit::CallEditProc(UINT message, WPARAM wParam, LPARAM lParam) {
    return CallWindowProcA(editProc_, edit_, message, wParam, lParam);
}

LRESULT SpinEdit::HandleEditMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CHAR:
        if (!IsAcceptedCharacter(wParam)) {
            MessageBeep(0);
            return 0;
        }
        break;
    case WM_KEYDOWN:
        if (wParam == VK_UP || wParam == VK_DOWN) {
            const int direction = wParam == VK_UP ? +1 : -1;
            Step(direction);
            buttons_.Flash(direction);
            return 0;
        }
        break;
    case WM_MOUSEWHEEL: {
        // Whole notches only, one step each.
        const int notches = GET_WHEEL_DELTA_WPARAM(wParam) / WHEEL_DELTA;
        if (notches) Step(notches);
        return 0;
    }
    case WM_KILLFOCUS: {
        LRESULT result = CallEditProc(message, wParam, lParam);
        // A typed value outside the range is brought to the nearest bound.
        std::int32_t value = Value();
        if (Clamp(value) != value) SetValue(value);
        return result;
    }
    case kMsgGetFontColor:
        return static_cast<LRESULT>(ResolveColor(fontColor_));
    case kMsgGetBackColor:
        return static_cast<LRESULT>(ResolveColor(backColor_));
    }
    return CallEditProc(message, wParam, lParam);
}

}  // namespace kestrow::win32
