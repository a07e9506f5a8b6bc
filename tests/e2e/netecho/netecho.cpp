// The baseline of the network link's round-trip benchmark: a minimal Winsock
// echo server on 127.0.0.1:<port>, one client at a time, every chunk sent
// back as soon as it is read.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstdlib>

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return 1;
    SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(static_cast<u_short>(std::atoi(argv[1])));
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(listener, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 || listen(listener, 4) != 0) return 1;
    for (;;) {
        SOCKET client = accept(listener, nullptr, nullptr);
        if (client == INVALID_SOCKET) return 1;
        BOOL noDelay = TRUE;
        setsockopt(client, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay), sizeof noDelay);
        char buffer[4096];
        int got;
        while ((got = recv(client, buffer, sizeof buffer, 0)) > 0) send(client, buffer, got, 0);
        closesocket(client);
    }
}
