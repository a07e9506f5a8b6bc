// Commands that use a COM port from inside the prefix, so that a test can
// check that a mapped port opens and carries bytes. One port at a time.
#include <string>

#include "Commands.h"

namespace driver {

namespace {

HANDLE openPort = INVALID_HANDLE_VALUE;

HANDLE RequireOpenPort() {
    if (openPort == INVALID_HANDLE_VALUE) throw CommandError("no port open");
    return openPort;
}

std::string LastError(const char* what) { return std::string(what) + " failed, error " + std::to_string(GetLastError()); }

// com-open N: opens "\\.\COMN" as the program does and configures 9600 8N1
void ComOpen(const Request& request, Reply& reply) {
    if (openPort != INVALID_HANDLE_VALUE) throw CommandError("a port is already open");
    std::string name = "\\\\.\\COM" + std::to_string(request.ArgNumber(0, "port number"));
    HANDLE port = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (port == INVALID_HANDLE_VALUE) throw CommandError(LastError("CreateFileA"));
    DCB config{};
    config.DCBlength = sizeof config;
    bool configured = GetCommState(port, &config);
    if (configured) {
        config.BaudRate = CBR_9600;
        config.ByteSize = 8;
        config.Parity = NOPARITY;
        config.StopBits = ONESTOPBIT;
        config.fBinary = TRUE;
        configured = SetCommState(port, &config) && SetupComm(port, 1000, 1000);
    }
    if (!configured) {
        std::string error = LastError("configuration");
        CloseHandle(port);
        throw CommandError(error);
    }
    openPort = port;
    reply.Row({name});
}

// com-write TEXT: writes the bytes, replies the count written
void ComWrite(const Request& request, Reply& reply) {
    const std::string& text = request.Arg(0, "text");
    DWORD written = 0;
    if (!WriteFile(RequireOpenPort(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr))
        throw CommandError(LastError("WriteFile"));
    reply.Row({std::to_string(written)});
}

// com-read: the bytes waiting in the input queue (none is waited for)
void ComRead(const Request&, Reply& reply) {
    HANDLE port = RequireOpenPort();
    DWORD errors = 0;
    COMSTAT status{};
    if (!ClearCommError(port, &errors, &status)) throw CommandError(LastError("ClearCommError"));
    std::string bytes(status.cbInQue, '\0');
    DWORD read = 0;
    if (!bytes.empty() && !ReadFile(port, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr))
        throw CommandError(LastError("ReadFile"));
    bytes.resize(read);
    reply.Row({bytes});
}

// com-close
void ComClose(const Request&, Reply&) {
    CloseHandle(RequireOpenPort());
    openPort = INVALID_HANDLE_VALUE;
}

}  // namespace

void AddComCommands(std::map<std::string, Command>& commands) {
    commands["com-open"] = ComOpen;
    commands["com-write"] = ComWrite;
    commands["com-read"] = ComRead;
    commands["com-close"] = ComClose;
}

}  // namespace driver
