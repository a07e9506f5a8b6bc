#include "win32/SocketWindow.h"

namespace kestrow::win32 {

bool StartWinsock(bool& started) {
    if (started) return true;
    WSADATA data;
    started = WSAStartup(MAKEWORD(2, 2), &data) == 0;
    return started;
}

HWND CreateSocketWindow(HINSTANCE instance, const char* className, WNDPROC procedure, void* self) {
    WNDCLASSEXA cls{};
    cls.cbSize = sizeof cls;
    cls.lpfnWndProc = procedure;
    cls.hInstance = instance;
    cls.lpszClassName = className;
    RegisterClassExA(&cls);  // fails harmlessly when an earlier window registered it
    return CreateWindowExA(0, className, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, self);
}

}  // namespace kestrow::win32
