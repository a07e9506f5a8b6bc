// The application's own top-level window (class "TApplication"). It is shown
// but has no size, so it carries the taskbar button, and its text is the
// taskbar title; the main form is owned by it and has no button of its own.
// Minimizing the application minimizes this window, which hides the form.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "win32/controls/Window.h"

namespace kestrow::win32 {

class ApplicationWindow {
public:
    ApplicationWindow() = default;
    ApplicationWindow(const ApplicationWindow&) = delete;
    ApplicationWindow& operator=(const ApplicationWindow&) = delete;
    ~ApplicationWindow();

    bool Create(HINSTANCE instance, const WindowIcons& icons);
    HWND Handle() const { return hwnd_; }

    void SetMainForm(HWND form) { form_ = form; }
    void SetTitle(std::string_view title);
    void Show();
    void Minimize();

private:
    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);

    HWND hwnd_ = nullptr;
    std::string title_;     // as last set
    bool titleSet_ = false;
    HWND form_ = nullptr;
    bool formHiddenByMinimize_ = false;
};

}  // namespace kestrow::win32
