// What a socket link needs before its first socket: Winsock started, and a
// message-only window that WSAAsyncSelect posts the socket events to, so
// that they are served on the user-interface thread.
#pragma once

#include <winsock2.h>
#include <windows.h>

namespace kestrow::win32 {

// Starts Winsock once for its caller (WSAStartup counts, so each link that
// calls it owes one WSACleanup); started tells whether it already did.
bool StartWinsock(bool& started);

// A message-only window of its own class whose GWLP_USERDATA is self; null
// when it cannot be made.
HWND CreateSocketWindow(HINSTANCE instance, const char* className, WNDPROC procedure, void* self);

// The object that CreateSocketWindow gave the window, once WM_NCCREATE has stored it.
template <class Link>
Link* SocketWindowOwner(HWND window, UINT message, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTA*>(lParam);
        SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    return reinterpret_cast<Link*>(GetWindowLongPtrA(window, GWLP_USERDATA));
}

}  // namespace kestrow::win32
