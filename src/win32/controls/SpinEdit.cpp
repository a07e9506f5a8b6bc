// The spin edit: value, range, colours, typed-character filter and the
// up-down buttons' steps.
#include "win32/controls/SpinEdit.h"

#include <commctrl.h>

#include <climits>
#include <string>

#include "win32/controls/ErrorBoundary.h"
#include "win32/controls/Window.h"
#include "win32/controls/WindowNames.h"
#include "settings/ParseInteger.h"

namespace kestrow::win32 {
namespace {

constexpr UINT_PTR kEditSubclassId = 1;
constexpr int kUpDownWidth = 15;

// Digits and signs only; control characters (backspace, paste, undo) pass,
// Enter does not, as it has no meaning in the field.
bool IsAcceptedCharacter(WPARAM character) {
    return (character >= '0' && character <= '9') || character == '+' || character == '-' ||
           (character < 32 && character != '\r');
}

}  // namespace

SpinEdit::~SpinEdit() {
    if (edit_) RemoveWindowSubclass(edit_, &SpinEdit::EditProc, kEditSubclassId);
}

bool SpinEdit::Create(HINSTANCE instance, const Args& args) {
    minValue_ = args.minValue;
    maxValue_ = args.maxValue;
    edit_ = CreateWindowExA(WS_EX_CLIENTEDGE, "EDIT", "", WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL,
                            args.left, args.top, args.width, args.height, args.parent,
                            reinterpret_cast<HMENU>(static_cast<INT_PTR>(args.id)), instance, nullptr);
    if (!edit_) return false;
    SendMessageA(edit_, WM_SETFONT, reinterpret_cast<WPARAM>(args.font), FALSE);
    // Narrow margins: three digits must fit beside the buttons.
    SendMessageA(edit_, EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, MAKELPARAM(1, 1));
    SetWindowSubclass(edit_, &SpinEdit::EditProc, kEditSubclassId, reinterpret_cast<DWORD_PTR>(this));

    // UDS_ALIGNRIGHT places the buttons inside the given width, narrowing the edit.
    upDown_ = CreateWindowExA(0, UPDOWN_CLASSA, "",
                              WS_CHILD | WS_VISIBLE | UDS_ALIGNRIGHT | UDS_ARROWKEYS | UDS_NOTHOUSANDS, 0, 0,
                              kUpDownWidth, args.height,
                              args.parent,
                              reinterpret_cast<HMENU>(static_cast<INT_PTR>(args.id + kUpDownIdOffset)), instance,
                              nullptr);
    if (!upDown_) return false;
    SendMessageA(upDown_, UDM_SETBUDDY, reinterpret_cast<WPARAM>(edit_), 0);
    // The up-down control only reports steps; its own position stays in the
    // middle of a wide range, so it never refuses a step at a limit.
    SendMessageA(upDown_, UDM_SETRANGE32, static_cast<WPARAM>(INT_MIN / 2), INT_MAX / 2);
    SendMessageA(upDown_, UDM_SETPOS32, 0, 0);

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

void SpinEdit::Step(int direction) {
    SetValue(Clamp(static_cast<std::int64_t>(Value()) + direction));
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
    if (upDown_) EnableWindow(upDown_, enabled);
}

bool SpinEdit::HandleParentNotify(const NMHDR& header, LRESULT& result) {
    if (!upDown_ || header.hwndFrom != upDown_ || header.code != static_cast<UINT>(UDN_DELTAPOS)) return false;
    const auto& change = reinterpret_cast<const NMUPDOWN&>(header);
    Step(change.iDelta > 0 ? +1 : -1);
    result = TRUE;  // keep the up-down control's own position unchanged
    return true;
}

bool SpinEdit::HandleParentColor(HDC dc, HWND child, LRESULT& result) {
    if (!edit_ || child != edit_) return false;
    SetTextColor(dc, ResolveColor(fontColor_));
    SetBkColor(dc, ResolveColor(backColor_));
    result = reinterpret_cast<LRESULT>(background_.For(backColor_));
    return true;
}

LRESULT CALLBACK SpinEdit::EditProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                    DWORD_PTR selfData) {
    auto* self = reinterpret_cast<SpinEdit*>(selfData);
    switch (message) {
    case WM_CHAR:
        if (!IsAcceptedCharacter(wParam)) {
            MessageBeep(0);
            return 0;
        }
        break;
    case WM_KILLFOCUS: {
        LRESULT result = DefSubclassProc(hwnd, message, wParam, lParam);
        // A typed value outside the range is brought to the nearest bound.
        Guarded(hwnd, [self] {
            std::int32_t value = self->Value();
            if (self->Clamp(value) != value) self->SetValue(value);
        });
        return result;
    }
    case kMsgGetFontColor:
        return static_cast<LRESULT>(ResolveColor(self->fontColor_));
    case kMsgGetBackColor:
        return static_cast<LRESULT>(ResolveColor(self->backColor_));
    case WM_NCDESTROY:
        RemoveWindowSubclass(hwnd, &SpinEdit::EditProc, kEditSubclassId);
        self->edit_ = nullptr;
        self->upDown_ = nullptr;  // destroyed with the same parent
        break;
    }
    return DefSubclassProc(hwnd, message, wParam, lParam);
}

}  // namespace kestrow::win32
