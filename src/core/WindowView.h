// The main window as the program's logic sees it: captions, colours and the
// few window-wide effects. The Win32 window implements it; tests record it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/Colors.h"

namespace kestrow {

enum class Control {
    Label0, Label1, Label2, Label3, Label4, Label5, Label6, Label7, Label8, Label9,
    Label10, Label12, Label180, Label360,
    SpinEdit1, SpinEdit2, SpinEdit3, SpinEdit4,
    Button1, Button2, BApply, BC0, BC180, BC360,
};

// Which mouse button a press came from.
enum class MouseButton { Left, Right, Middle };

class WindowView {
public:
    virtual ~WindowView() = default;

    virtual void SetCaption(Control control, std::string_view text) = 0;
    virtual std::string Caption(Control control) const = 0;
    virtual void SetFontColor(Control control, Color color) = 0;
    virtual void SetBackColor(Control control, Color color) = 0;
    virtual Color BackColor(Control control) const = 0;
    virtual void SetEnabled(Control control, bool enabled) = 0;
    virtual void SetHint(Control control, std::string_view text) = 0;

    // Spin edits: a value outside the range shows as the nearest bound;
    // reading a text that is no number gives the lower bound.
    virtual void SetValue(Control spinEdit, std::int32_t value) = 0;
    virtual std::int32_t Value(Control spinEdit) const = 0;

    virtual void SetTimerEnabled(bool enabled) = 0;  // Timer1, the refresh tick
    virtual void SetApplicationTitle(std::string_view text) = 0;  // the taskbar text
    virtual void ShowMessage(std::string_view text, std::string_view caption) = 0;  // modal, one OK
    virtual void Repaint() = 0;  // invalidate, then update at once
};

}  // namespace kestrow
