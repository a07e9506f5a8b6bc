// The network link over Winsock: a listening socket and its clients, served on
// the user-interface thread through WSAAsyncSelect to a message-only window.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <map>
#include <memory>
#include <string>

#include "app/FormPlatform.h"

namespace kestrow::win32 {

class Win32NetworkLink : public NetworkLink {
public:
    explicit Win32NetworkLink(HINSTANCE instance) : instance_(instance) {}
    ~Win32NetworkLink() override;
    Win32NetworkLink(const Win32NetworkLink&) = delete;
    Win32NetworkLink& operator=(const Win32NetworkLink&) = delete;

    bool Open(const std::array<std::uint8_t, 4>& address, std::uint16_t port,
              RotctlInterpreter& interpreter) override;
    void Close() override;

private:
    struct Client {
        std::unique_ptr<RotctlSession> session;
        std::string output;    // replies the socket has not taken yet
        bool closing = false;  // "q" seen: close once the output is out
        ULONGLONG lastHeardMs = 0;  // when it last sent anything (or connected)
    };

    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void OnSocketEvent(SOCKET socket, WORD event, WORD error);
    void Accept();
    enum class ReadResult { Data, WouldBlock, Gone };
    ReadResult Read(SOCKET socket);
    void Flush(SOCKET socket);
    void Drop(SOCKET socket);
    // At the connection limit: the client silent longest that is not in the
    // middle of a command or of its replies makes room; none: the new one is refused.
    bool MakeRoom();
    void CloseIdleClients();

    HINSTANCE instance_;
    HWND window_ = nullptr;
    bool winsockStarted_ = false;
    SOCKET listener_ = INVALID_SOCKET;
    RotctlInterpreter* interpreter_ = nullptr;
    std::map<SOCKET, Client> clients_;
};

}  // namespace kestrow::win32
