// A main window that remembers every caption, colour and effect, and logs the
// window-wide effects in order.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/WindowView.h"

namespace kestrow::testing {

struct SpinRange {
    std::int32_t min;
    std::int32_t max;
};

class FakeWindow : public WindowView {
public:
    FakeWindow();

    void SetCaption(Control control, std::string_view text) override;
    std::string Caption(Control control) const override;
    void SetFontColor(Control control, Color color) override;
    void SetBackColor(Control control, Color color) override;
    Color BackColor(Control control) const override;
    void SetEnabled(Control control, bool enabled) override;
    void SetHint(Control control, std::string_view text) override;
    void SetValue(Control spinEdit, std::int32_t value) override;
    std::int32_t Value(Control spinEdit) const override;
    void SetTimerEnabled(bool enabled) override;
    void SetApplicationTitle(std::string_view text) override;
    void ShowMessage(std::string_view text, std::string_view caption) override;
    void Repaint() override;

    // Types text into a spin edit as a user would (no range applied yet).
    void TypeText(Control spinEdit, std::string text) { spinText[spinEdit] = std::move(text); }

    std::map<Control, std::string> captions;
    std::map<Control, Color> fontColors;
    std::map<Control, Color> backColors;
    std::map<Control, bool> enabled;
    std::map<Control, std::string> hints;
    std::map<Control, std::string> spinText;
    std::map<Control, SpinRange> ranges;
    bool timerEnabled = false;
    std::string title;
    std::vector<std::string> titles;  // every title set, in order
    std::vector<std::string> events;  // "message Error: ...", "repaint", "timer 0", "title ..."
};


}  // namespace kestrow::testing
