// The application window: taskbar button, title, minimize and restore.
#include "win32/controls/ApplicationWindow.h"

#include <string>

#include "win32/controls/ObjectWindowProc.h"
#include "win32/controls/Window.h"
#include "win32/controls/WindowNames.h"

namespace kestrow::win32 {
namespace {

// Posted to itself on WM_SETFOCUS: the focus then goes on to the form, once
// the activation that gave it to this window has finished.
constexpr UINT kMsgFocusForm = WM_APP + 0x110;

}  // namespace

ApplicationWindow::~ApplicationWindow() {
    if (hwnd_) DestroyWindow(hwnd_);
}

bool ApplicationWindow::Create(HINSTANCE instance, const WindowIcons& icons) {
    WNDCLASSEXA windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = &ApplicationWindow::WindowProc;
    windowClass.hInstance = instance;
    windowClass.hIcon = icons.icon;
    windowClass.hIconSm = icons.iconSm;
    windowClass.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
    windowClass.lpszClassName = kApplicationWindowClass;
    if (!RegisterClassOnce(windowClass)) return false;
    int left = GetSystemMetrics(SM_CXSCREEN) / 2;
    int top = GetSystemMetrics(SM_CYSCREEN) / 2;
    hwnd_ = CreateWindowExA(0, kApplicationWindowClass, "",
                            WS_POPUP | WS_CAPTION | WS_CLIPSIBLINGS | WS_SYSMENU | WS_MINIMIZEBOX, left, top, 0, 0,
                            nullptr, nullptr, instance, this);
    return hwnd_ != nullptr;
}

void ApplicationWindow::SetTitle(std::string_view title) {
    // Set on every refresh tick: an unchanged title costs nothing, while a
    // set one goes to the server, the taskbar and the window manager.
    if (!hwnd_ || (titleSet_ && title == title_)) return;
    title_ = title;
    titleSet_ = SetWindowTextA(hwnd_, title_.c_str()) != FALSE;
}

void ApplicationWindow::Show() {
    // Shown without activation: the form, not this empty window, gets the focus.
    if (hwnd_) ShowWindow(hwnd_, SW_SHOWNOACTIVATE);
}

void ApplicationWindow::Minimize() {
    if (!hwnd_) return;
    // The form is hidden explicitly: not every system hides owned windows
    // with their owner (Wine does not).
    if (form_ && IsWindowVisible(form_)) {
        ShowWindow(form_, SW_HIDE);
        formHiddenByMinimize_ = true;
    }
    ShowWindow(hwnd_, SW_MINIMIZE);
}

LRESULT CALLBACK ApplicationWindow::WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return ObjectWindowProc<ApplicationWindow, &ApplicationWindow::hwnd_, &ApplicationWindow::HandleMessage>(
        hwnd, message, wParam, lParam);
}

LRESULT ApplicationWindow::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CLOSE:
        // Close from the taskbar button's menu closes the form, which ends the application.
        if (form_ && IsWindow(form_)) PostMessageA(form_, WM_CLOSE, 0, 0);
        return 0;
    case WM_SIZE:
        if (wParam != SIZE_MINIMIZED && formHiddenByMinimize_ && form_) {
            formHiddenByMinimize_ = false;
            ShowWindow(form_, SW_SHOW);
        }
        return 0;
    case WM_SETFOCUS:
        PostMessageA(hwnd_, kMsgFocusForm, 0, 0);
        return 0;
    case kMsgFocusForm:
        if (form_ && GetFocus() == hwnd_ && !IsIconic(hwnd_) && IsWindowVisible(form_) && IsWindowEnabled(form_))
            SetActiveWindow(form_);
        return 0;
    }
    return DefWindowProcA(hwnd_, message, wParam, lParam);
}

}  // namespace kestrow::win32
