// The error box of the application's default error handling.
#include "win32/controls/ErrorBoundary.h"

namespace kestrow::win32 {

void ShowUnhandledError(HWND window, const char* text) noexcept {
    HWND topLevel = window ? GetAncestor(window, GA_ROOT) : nullptr;
    if (topLevel && !IsWindow(topLevel)) topLevel = nullptr;

    // The application window carries the title; fall back to the form's caption.
    char title[256] = "";
    HWND application = topLevel ? GetWindow(topLevel, GW_OWNER) : nullptr;
    if (application) GetWindowTextA(application, title, sizeof title);
    if (!title[0] && topLevel) GetWindowTextA(topLevel, title, sizeof title);

    MessageBoxA(topLevel, text, title, MB_OK | MB_ICONERROR);
}

}  // namespace kestrow::win32
