// The hint popup: its class, size, place and painting.
#include "win32/controls/HintWindow.h"

#include <algorithm>
#include <string>

#include "win32/controls/Gdi.h"
#include "win32/controls/ObjectWindowProc.h"
#include "win32/controls/Window.h"
#include "win32/controls/WindowNames.h"

namespace kestrow::win32 {
namespace {

constexpr DWORD kStyle = WS_POPUP | WS_BORDER;
constexpr DWORD kExStyle = WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE;
constexpr UINT kTextFormat = DT_NOPREFIX | DT_LEFT | DT_TOP;
constexpr int kPadding = 2;  // between the border and the text
// The top of the text below the pointer's hot spot: clear of the arrow cursor.
constexpr int kBelowPointer = 20;

bool RegisterHintClass(HINSTANCE instance, WNDPROC windowProc) {
    WNDCLASSEXA windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.style = CS_SAVEBITS;  // shown briefly over the form: restore what it covered
    windowClass.lpfnWndProc = windowProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_INFOBK + 1);
    windowClass.lpszClassName = kHintClass;
    return RegisterClassOnce(windowClass);
}

// The status bar's font, as the system's tooltips use.
Font CreateStatusFont() {
    NONCLIENTMETRICSA metrics{};
    metrics.cbSize = sizeof metrics;
    if (!SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) return Font();
    return Font(CreateFontIndirectA(&metrics.lfStatusFont));
}

}  // namespace

HintWindow::~HintWindow() {
    if (hwnd_) DestroyWindow(hwnd_);
}

bool HintWindow::Create(HINSTANCE instance, HWND owner) {
    if (!RegisterHintClass(instance, &HintWindow::WindowProc)) return false;
    statusFont_ = CreateStatusFont();
    hwnd_ = CreateWindowExA(kExStyle, kHintClass, "", kStyle, 0, 0, 0, 0, owner, nullptr, instance, this);
    return hwnd_ != nullptr;
}

HFONT HintWindow::TextFont() const {
    return statusFont_.Handle() ? statusFont_.Handle() : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
}

bool HintWindow::Shown() const { return hwnd_ && IsWindowVisible(hwnd_); }

void HintWindow::Hide() {
    if (Shown()) ShowWindow(hwnd_, SW_HIDE);
}

void HintWindow::ShowAt(POINT pointer, std::string_view text) {
    if (!hwnd_ || text.empty()) {
        Hide();
        return;
    }
    const std::string copy(text);
    RECT textRect{};
    {
        ClientDc dc(hwnd_);
        Selected font(dc.Handle(), TextFont());
        DrawTextA(dc.Handle(), copy.c_str(), -1, &textRect, kTextFormat | DT_CALCRECT);
    }
    // The client area's top-left at the place, the border around it.
    RECT frame{pointer.x, pointer.y + kBelowPointer, pointer.x + textRect.right + 2 * kPadding,
               pointer.y + kBelowPointer + textRect.bottom + 2 * kPadding};
    AdjustWindowRectEx(&frame, kStyle, FALSE, kExStyle);
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;

    // Kept on the pointer's monitor: moved left at its right edge, and put
    // above the pointer at its bottom edge.
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    int left = frame.left;
    int top = frame.top;
    if (GetMonitorInfoA(MonitorFromPoint(pointer, MONITOR_DEFAULTTONEAREST), &monitor)) {
        const RECT& area = monitor.rcMonitor;
        if (left + width > area.right) left = area.right - width;
        if (top + height > area.bottom) top = pointer.y - height;
        left = std::max(left, static_cast<int>(area.left));
        top = std::max(top, static_cast<int>(area.top));
    }
    SetWindowTextA(hwnd_, copy.c_str());
    SetWindowPos(hwnd_, HWND_TOPMOST, left, top, width, height, SWP_NOACTIVATE | SWP_SHOWWINDOW);
    InvalidateRect(hwnd_, nullptr, TRUE);
}

LRESULT CALLBACK HintWindow::WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return ObjectWindowProc<HintWindow, &HintWindow::hwnd_, &HintWindow::HandleMessage>(hwnd, message, wParam,
                                                                                         lParam);
}

LRESULT HintWindow::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT:
        Paint();
        return 0;
    case WM_NCHITTEST:
        return HTTRANSPARENT;  // the mouse goes to the window below
    case WM_MOUSEACTIVATE:
        return MA_NOACTIVATE;
    case WM_TIMER:
        if (onTimer) onTimer(static_cast<UINT_PTR>(wParam));
        return 0;
    }
    return DefWindowProcA(hwnd_, message, wParam, lParam);
}

void HintWindow::Paint() {
    PaintDc dc(hwnd_);
    RECT client{};
    GetClientRect(hwnd_, &client);
    InflateRect(&client, -kPadding, -kPadding);
    const std::string text = WindowText(hwnd_);
    Selected font(dc.Handle(), TextFont());
    SetBkMode(dc.Handle(), TRANSPARENT);
    SetTextColor(dc.Handle(), GetSysColor(COLOR_INFOTEXT));
    DrawTextA(dc.Handle(), text.c_str(), -1, &client, kTextFormat);
}

}  // namespace kestrow::win32
