#include "fakes/FakeWindow.h"

#include "settings/ParseInteger.h"

namespace kestrow::testing {

FakeWindow::FakeWindow() {
    // The captions and ranges the main window starts with (its layout table).
    captions = {{Control::Label1, ">"},        {Control::Label2, "<"},        {Control::Label5, "???"},
                {Control::Label4, "0"},        {Control::Label3, "Label3"},   {Control::Label6, "Label6"},
                {Control::Label0, "Label0"},   {Control::Label180, "Label180"}, {Control::Label360, "Label360"}};
    backColors = {{Control::Label1, clInfoBk}, {Control::Label2, clInfoBk}, {Control::Label5, clInfoBk},
                  {Control::SpinEdit2, clWindow}, {Control::SpinEdit3, clWindow}};
    ranges = {{Control::SpinEdit1, {0, 359}},
              {Control::SpinEdit2, {0, 16}},
              {Control::SpinEdit3, {0, 16}},
              {Control::SpinEdit4, {30, 99}}};
    spinText = {{Control::SpinEdit1, "180"}, {Control::SpinEdit2, "1"}, {Control::SpinEdit3, "1"},
                {Control::SpinEdit4, "55"}};
}

void FakeWindow::SetCaption(Control control, std::string_view text) { captions[control] = std::string(text); }

std::string FakeWindow::Caption(Control control) const {
    auto it = captions.find(control);
    return it == captions.end() ? std::string() : it->second;
}

void FakeWindow::SetFontColor(Control control, Color color) { fontColors[control] = color; }
void FakeWindow::SetBackColor(Control control, Color color) { backColors[control] = color; }

Color FakeWindow::BackColor(Control control) const {
    auto it = backColors.find(control);
    return it == backColors.end() ? clBtnFace : it->second;
}

void FakeWindow::SetEnabled(Control control, bool on) { enabled[control] = on; }
void FakeWindow::SetHint(Control control, std::string_view text) { hints[control] = std::string(text); }

void FakeWindow::SetValue(Control spinEdit, std::int32_t value) {
    const SpinRange r = ranges.at(spinEdit);
    spinText[spinEdit] = std::to_string(value < r.min ? r.min : value > r.max ? r.max : value);
}

std::int32_t FakeWindow::Value(Control spinEdit) const {
    const SpinRange r = ranges.at(spinEdit);
    auto it = spinText.find(spinEdit);
    const ParsedInteger parsed = ParseInteger(it == spinText.end() ? std::string() : it->second);
    return parsed.accepted ? parsed.value : r.min;
}

void FakeWindow::SetTimerEnabled(bool on) {
    timerEnabled = on;
    events.push_back(std::string("timer ") + (on ? "1" : "0"));
}

void FakeWindow::SetApplicationTitle(std::string_view text) {
    title = std::string(text);
    titles.push_back(title);
    events.push_back("title " + title);
}

void FakeWindow::ShowMessage(std::string_view text, std::string_view caption) {
    events.push_back("message " + std::string(caption) + ": " + std::string(text));
}

void FakeWindow::Repaint() { events.push_back("repaint"); }

}  // namespace kestrow::testing
