// An integer field with up and down buttons and a range: an EDIT with our
// spin buttons beside it. The value is kept in the edit's text: a value set
// outside the range shows the nearest bound, a typed one is brought to the
// bound when the field loses the focus, and a text that is no number reads as
// the lower bound. The buttons, the Up and Down keys and the mouse wheel step
// it by one.
// https://learn.microsoft.com/windows/win32/controls/edit-controls
#pragma once

#include <windows.h>

#include <cstdint>

#include "core/Colors.h"
#include "win32/controls/ColorRef.h"
#include "win32/controls/SpinButtons.h"

namespace kestrow::win32 {

class SpinEdit {
public:
    struct Args {
        HWND parent = nullptr;
        int id = 0;  // the edit's id; the buttons get id + kUpDownIdOffset
        int left = 0, top = 0, width = 0, height = 0;  // of edit and buttons together
        HFONT font = nullptr;
        std::int32_t minValue = 0, maxValue = 0, value = 0;
    };
    static constexpr int kUpDownIdOffset = 50;

    SpinEdit() = default;
    SpinEdit(const SpinEdit&) = delete;
    SpinEdit& operator=(const SpinEdit&) = delete;
    ~SpinEdit();

    bool Create(HINSTANCE instance, const Args& args);
    HWND Edit() const { return edit_; }
    HWND Buttons() const { return buttons_.Handle(); }

    void SetValue(std::int32_t value);
    std::int32_t Value() const;

    void SetFontColor(Color color);
    Color FontColor() const { return fontColor_; }
    void SetBackColor(Color color);
    Color BackColor() const { return backColor_; }
    void SetEnabled(bool enabled);

    // The parent passes on WM_CTLCOLOREDIT; true when handled, with the
    // message's result in `result`.
    bool HandleParentColor(HDC dc, HWND child, LRESULT& result);

private:
    static LRESULT CALLBACK EditProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT HandleEditMessage(UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT CallEditProc(UINT message, WPARAM wParam, LPARAM lParam);
    std::int32_t Clamp(std::int64_t value) const;
    void Step(int steps);

    HWND edit_ = nullptr;
    WNDPROC editProc_ = nullptr;  // the EDIT class's own procedure, which ours passes messages on to
    SpinButtons buttons_;
    std::int32_t minValue_ = 0, maxValue_ = 0;
    Color fontColor_ = clWindowText;
    Color backColor_ = clWindow;
    CachedBrush background_;
};

}  // namespace kestrow::win32
