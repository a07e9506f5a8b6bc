// The smallest Win32 program that shows a window and runs a message loop:
// the start-up benchmark's baseline. A few reactions let the harness test
// its driver before the real program exists: a right click shows a message
// box, a key retitles the window, the colour messages have fixed answers, and
// the end of the session ends it unless its title is "Busy".
#include <windows.h>

#include <string>

#include "win32/controls/WindowNames.h"

namespace {

constexpr COLORREF kFontColor = RGB(255, 0, 0);
constexpr COLORREF kBackColor = RGB(192, 220, 192);

LRESULT CALLBACK MinimalWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
        case WM_RBUTTONUP: {
            std::string text = "Right click at " + std::to_string(LOWORD(lParam)) + "," + std::to_string(HIWORD(lParam));
            MessageBoxA(window, text.c_str(), "Error", MB_OK);
            return 0;
        }
        case WM_KEYDOWN:
            SetWindowTextA(window, ("Key " + std::to_string(wParam)).c_str());
            return 0;
        case WM_QUERYENDSESSION: {
            char title[16] = "";
            GetWindowTextA(window, title, sizeof title);
            return std::string(title) != "Busy";
        }
        case WM_ENDSESSION:
            SetWindowTextA(window, wParam ? "Session ends" : "Session goes on");
            if (wParam) DestroyWindow(window);
            return 0;
        case kestrow::win32::kMsgGetFontColor:
            return kFontColor;
        case kestrow::win32::kMsgGetBackColor:
            return kBackColor;
        default:
            return DefWindowProcA(window, message, wParam, lParam);
    }
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int showCommand) {
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = MinimalWindowProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = "MinimalWindow";
    if (!RegisterClassA(&windowClass)) return 1;

    HWND window = CreateWindowExA(0, windowClass.lpszClassName, "Minimal", WS_OVERLAPPEDWINDOW, 300, 200, 240, 80,
                                  nullptr, nullptr, instance, nullptr);
    if (!window) return 1;
    ShowWindow(window, showCommand);
    UpdateWindow(window);

    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    return static_cast<int>(message.wParam);
}
