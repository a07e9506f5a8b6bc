// The one shape of our window procedures: the object comes in the creation
// parameter and is attached once, every later message goes to its handler,
// no exception passes back into Windows, and at WM_NCDESTROY the object is
// detached (its handle member cleared) before Windows finishes the window.
#pragma once

#include <windows.h>

#include "win32/controls/ErrorBoundary.h"

namespace kestrow::win32 {

template <class Object, HWND Object::*Handle, LRESULT (Object::*Handler)(UINT, WPARAM, LPARAM)>
LRESULT ObjectWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* created = static_cast<Object*>(reinterpret_cast<CREATESTRUCTA*>(lParam)->lpCreateParams);
        created->*Handle = hwnd;
        SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(created));
    }
    auto* self = reinterpret_cast<Object*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    if (!self) return DefWindowProcA(hwnd, message, wParam, lParam);
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
        self->*Handle = nullptr;
        return DefWindowProcA(hwnd, message, wParam, lParam);
    }
    LRESULT result = 0;
    Guarded(hwnd, [&] { result = (self->*Handler)(message, wParam, lParam); });
    return result;
}

}  // namespace kestrow::win32
