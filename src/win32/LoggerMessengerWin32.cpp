#include "win32/LoggerMessengerWin32.h"

#include <windows.h>

namespace kestrow::win32 {

WindowHandle Win32LoggerMessenger::FindLoggerWindow() {
    return reinterpret_cast<WindowHandle>(FindWindowA(nullptr, "Logger32"));
}

bool Win32LoggerMessenger::WindowExists(WindowHandle window) {
    return IsWindow(reinterpret_cast<HWND>(window)) != FALSE;
}

std::uint32_t Win32LoggerMessenger::RegisterMessage(const std::string& name) {
    return RegisterWindowMessageA(name.c_str());
}

void Win32LoggerMessenger::Post(WindowHandle window, std::uint32_t message, std::int32_t wParam,
                                std::int32_t lParam) {
    // The parameters are 32-bit values on both sides; widen with their sign.
    PostMessageA(reinterpret_cast<HWND>(window), message, static_cast<WPARAM>(static_cast<INT_PTR>(wParam)),
                 static_cast<LPARAM>(lParam));
}

}  // namespace kestrow::win32
