#include "app/win32/SerialPortWin32.h"

#include <windows.h>

#include <cstddef>
#include <cstring>
#include <string>

namespace kestrow::win32 {
namespace {

// The DCB's bit fields fBinary .. fDummy2 form the one DWORD after BaudRate;
// the program writes that word whole.
constexpr std::size_t kFlagWordOffset = offsetof(DCB, BaudRate) + sizeof(DWORD);

class Win32SerialPort : public SerialPort {
public:
    explicit Win32SerialPort(HANDLE handle) : handle_(handle) {}
    ~Win32SerialPort() override { Close(); }

    bool GetConfig(PortConfig& config) override {
        DCB dcb{};
        dcb.DCBlength = sizeof(DCB);
        if (!GetCommState(handle_, &dcb)) return false;
        reported_ = dcb;
        config.baudRate = dcb.BaudRate;
        std::memcpy(&config.flagWord, reinterpret_cast<const char*>(&dcb) + kFlagWordOffset, sizeof(DWORD));
        config.xonLim = dcb.XonLim;
        config.xoffLim = dcb.XoffLim;
        config.byteSize = dcb.ByteSize;
        config.parity = dcb.Parity;
        config.stopBits = dcb.StopBits;
        return true;
    }

    bool SetConfig(const PortConfig& config) override {
        // Every field the program does not set keeps what the port reported.
        DCB dcb = reported_;
        dcb.BaudRate = config.baudRate;
        std::memcpy(reinterpret_cast<char*>(&dcb) + kFlagWordOffset, &config.flagWord, sizeof(DWORD));
        dcb.XonLim = config.xonLim;
        dcb.XoffLim = config.xoffLim;
        dcb.ByteSize = config.byteSize;
        dcb.Parity = config.parity;
        dcb.StopBits = config.stopBits;
        return SetCommState(handle_, &dcb) != FALSE;
    }

    bool SetQueueSizes(std::uint32_t inputBytes, std::uint32_t outputBytes) override {
        return SetupComm(handle_, inputBytes, outputBytes) != FALSE;
    }

    void ChangeLine(LineChange change) override {
        DWORD function = SETRTS;
        switch (change) {
            case LineChange::SetRts: function = SETRTS; break;
            case LineChange::ClrRts: function = CLRRTS; break;
            case LineChange::SetDtr: function = SETDTR; break;
            case LineChange::ClrDtr: function = CLRDTR; break;
        }
        EscapeCommFunction(handle_, function);
    }

    bool ClearErrors(std::uint32_t& waitingBytes) override {
        DWORD errors = 0;
        COMSTAT status{};
        if (!ClearCommError(handle_, &errors, &status)) return false;
        waitingBytes = status.cbInQue;
        return true;
    }

    bool ModemStatus(std::uint32_t& status) override {
        DWORD word = 0;
        if (!GetCommModemStatus(handle_, &word)) return false;
        status = word;
        return true;
    }

    std::uint32_t Read(std::uint8_t* buffer, std::uint32_t count) override {
        DWORD read = 0;
        if (!ReadFile(handle_, buffer, count, &read, nullptr)) return 0;
        return read;
    }

    bool WriteByte(std::uint8_t byte) override {
        DWORD written = 0;
        return WriteFile(handle_, &byte, 1, &written, nullptr) && written == 1;
    }

    void Close() override {
        if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
    }

private:
    HANDLE handle_;
    DCB reported_{};
};

}  // namespace

std::unique_ptr<SerialPort> Win32PortOpener::Open(std::int32_t number) {
    // The "\\.\" prefix reaches every COM number, COM10 and above included.
    const std::string name = "\\\\.\\COM" + std::to_string(number);
    HANDLE handle = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return nullptr;
    return std::make_unique<Win32SerialPort>(handle);
}

}  // namespace kestrow::win32
