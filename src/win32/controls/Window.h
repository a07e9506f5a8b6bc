// What every window of ours shares: its class registered once, its icons,
// its text read whole, and a failed Win32 call told in words.
#pragma once

#include <windows.h>

#include <string>

namespace kestrow::win32 {

// Registers the class unless this module has already done so. On false,
// GetLastError says why.
bool RegisterClassOnce(const WNDCLASSEXA& windowClass);

// One icon at the two sizes Windows shows, named as in WNDCLASSEX: the large
// one for Alt+Tab, the small one for the title bar and the taskbar button.
struct WindowIcons {
    HICON icon = nullptr;
    HICON iconSm = nullptr;
};

// The module's icon group `name` at the system's two icon sizes (the default
// application icon when the module has none). Never destroyed: the window
// classes that hold them live as long as the process.
WindowIcons LoadWindowIcons(HINSTANCE instance, const char* name);

// The window's text, whatever its length (WM_GETTEXT, so across processes too).
std::string WindowText(HWND window);

// "what (error N: the system's message)", for the error that GetLastError holds now.
std::string WithLastError(const std::string& what);

}  // namespace kestrow::win32
