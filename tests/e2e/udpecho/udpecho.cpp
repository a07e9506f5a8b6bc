// The baseline of the UDP links' round-trip benchmark: a minimal Winsock UDP
// server on 127.0.0.1:<port> that sends every datagram back as it is read,
// to the sender's address at <port> + 1, as the PstRotator protocol replies.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstdlib>

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return 1;
    const u_short port = static_cast<u_short>(std::atoi(argv[1]));
    SOCKET server = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(server, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) return 1;
    for (;;) {
        char buffer[2048];
        sockaddr_in from{};
        int fromLength = sizeof from;
        const int got = recvfrom(server, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (got < 0) continue;
        from.sin_port = htons(static_cast<u_short>(port + 1));
        sendto(server, buffer, got, 0, reinterpret_cast<sockaddr*>(&from), sizeof from);
    }
}
