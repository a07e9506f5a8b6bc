// What every window of ours shares: its class registered once, its text read
// whole, and a failed Win32 call told in words.
#pragma once

#include <windows.h>

#include <string>

namespace kestrow::win32 {

// Registers the class unless this module has already done so. On false,
// GetLastError says why.
bool RegisterClassOnce(const WNDCLASSEXA& windowClass);

// The window's text, whatever its length (WM_GETTEXT, so across processes too).
std::string WindowText(HWND window);

// "what (error N: the system's message)", for the error that GetLastError holds now.
std::string WithLastError(const std::string& what);

}  // namespace kestrow::win32
