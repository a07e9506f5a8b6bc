// The parts of the platform that the sampler stack needs but a timer benchmark
// does not exercise: a window that shows nothing and a port opener that opens
// nothing, so the sampler runs in simulation.
#pragma once

#include <memory>
#include <string>

#include "core/SerialPort.h"
#include "core/WindowView.h"

namespace kestrow::timerbench {

class QuietWindow : public WindowView {
public:
    void SetCaption(Control, std::string_view) override {}
    std::string Caption(Control) const override { return {}; }
    void SetFontColor(Control, Color) override {}
    void SetBackColor(Control, Color) override {}
    Color BackColor(Control) const override { return Color{}; }
    void SetEnabled(Control, bool) override {}
    void SetHint(Control, std::string_view) override {}
    void SetValue(Control, std::int32_t) override {}
    std::int32_t Value(Control) const override { return 0; }
    void SetTimerEnabled(bool) override {}
    void SetApplicationTitle(std::string_view) override {}
    void ShowMessage(std::string_view, std::string_view) override {}
    void Repaint() override {}
};

class NoPortOpener : public SerialPortOpener {
public:
    std::unique_ptr<SerialPort> Open(std::int32_t) override { return nullptr; }
};

}  // namespace kestrow::timerbench
