// Where Windows calls us, no exception may pass into Windows' own code: it is
// shown in a message box, as the application's default error handling does,
// and the call returns normally.
#pragma once

#include <windows.h>

#include <exception>
#include <utility>

namespace kestrow::win32 {

// Shows text in an error box owned by the top-level window of `window`,
// captioned with the application title (the text of that window's owner).
void ShowUnhandledError(HWND window, const char* text) noexcept;

template <class Action>
void Guarded(HWND window, Action&& action) noexcept {
    try {
        std::forward<Action>(action)();
    } catch (const std::exception& error) {
        ShowUnhandledError(window, error.what());
    } catch (...) {
        ShowUnhandledError(window, "Unknown error");
    }
}

}  // namespace kestrow::win32
