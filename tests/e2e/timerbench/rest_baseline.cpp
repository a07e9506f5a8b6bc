// The least a rotator interface program does at rest, the baseline of the
// timer benchmark's CPU rows for Kestrow: a 1 ms multimedia timer that reads
// the rotator port's modem status (CTS carries the pulses), a window whose
// 100 ms timer looks for bytes from the host port, or for Logger32 without
// one, and the message loop. It paints nothing and decides nothing.
//   rest_baseline SECONDS ROTATOR HOST    (COM numbers, 0 = none)
#include <windows.h>
#include <mmsystem.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr UINT_PTR kRefreshTimer = 1;
constexpr UINT kRefreshMs = 100;
constexpr UINT_PTR kEndTimer = 2;
constexpr int kMaxSeconds = 3600;
constexpr DWORD kReadBytes = 256;

HANDLE rotatorPort = INVALID_HANDLE_VALUE;
HANDLE hostPort = INVALID_HANDLE_VALUE;
HANDLE readEvent = nullptr;
bool lookForLogger = true;
volatile LONG statusReads = 0;
volatile LONG failedReads = 0;

// Opened as Kestrow opens its ports: overlapped, so its reads are too.
HANDLE OpenPort(long number) {
    const std::string name = "\\\\.\\COM" + std::to_string(number);
    return CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED,
                       nullptr);
}

void CALLBACK SampleTick(UINT, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR) {
    if (rotatorPort == INVALID_HANDLE_VALUE) return;
    DWORD status = 0;
    InterlockedIncrement(GetCommModemStatus(rotatorPort, &status) ? &statusReads : &failedReads);
}

// Only bytes already queued are read, so the tick never waits for the host.
void PollHost() {
    DWORD errors = 0;
    COMSTAT comStat{};
    if (!ClearCommError(hostPort, &errors, &comStat) || comStat.cbInQue == 0) return;
    char buffer[kReadBytes];
    OVERLAPPED overlapped{};
    overlapped.hEvent = readEvent;
    const DWORD wanted = comStat.cbInQue < kReadBytes ? comStat.cbInQue : kReadBytes;
    DWORD got = 0;
    if (ReadFile(hostPort, buffer, wanted, nullptr, &overlapped) || GetLastError() == ERROR_IO_PENDING)
        GetOverlappedResult(hostPort, &overlapped, &got, TRUE);
}

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_TIMER:
            if (wParam == kRefreshTimer) {
                if (hostPort != INVALID_HANDLE_VALUE) PollHost();
                if (lookForLogger) FindWindowA(nullptr, "Logger32");
            } else if (wParam == kEndTimer) {
                DestroyWindow(window);
            }
            return 0;
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
        default:
            return DefWindowProcA(window, message, wParam, lParam);
    }
}

bool ParseNumber(const char* text, long low, long high, long& value) {
    char* end = nullptr;
    value = std::strtol(text, &end, 10);
    return end != text && *end == '\0' && value >= low && value <= high;
}

int Usage() {
    std::fprintf(stderr, "usage: rest_baseline SECONDS(1..%d) ROTATOR HOST  (COM numbers, 0 = none)\n", kMaxSeconds);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    long seconds = 0, rotator = 0, host = 0;
    if (argc != 4 || !ParseNumber(argv[1], 1, kMaxSeconds, seconds) || !ParseNumber(argv[2], 0, 255, rotator) ||
        !ParseNumber(argv[3], 0, 255, host))
        return Usage();
    if (rotator != 0 && (rotatorPort = OpenPort(rotator)) == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "rest_baseline: COM%ld does not open\n", rotator);
        return 1;
    }
    if (host != 0 && (hostPort = OpenPort(host)) == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "rest_baseline: COM%ld does not open\n", host);
        return 1;
    }
    // Kestrow looks for Logger32 only when it has no host port.
    lookForLogger = host == 0;
    readEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);

    const HINSTANCE instance = GetModuleHandleA(nullptr);
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = WindowProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = "RestBaselineWindow";
    if (!RegisterClassA(&windowClass)) return 1;
    HWND window = CreateWindowExA(0, windowClass.lpszClassName, "Rest baseline", WS_OVERLAPPEDWINDOW, 300, 200, 200,
                                  80, nullptr, nullptr, instance, nullptr);
    if (!window) return 1;
    ShowWindow(window, SW_SHOWNORMAL);
    SetTimer(window, kRefreshTimer, kRefreshMs, nullptr);
    SetTimer(window, kEndTimer, static_cast<UINT>(seconds) * 1000, nullptr);

    const UINT sampler = timeSetEvent(1, 0, SampleTick, 0, TIME_PERIODIC);
    if (sampler == 0) {
        std::fprintf(stderr, "rest_baseline: timeSetEvent failed\n");
        return 1;
    }
    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    timeKillEvent(sampler);
    Sleep(kRefreshMs);  // timeKillEvent does not wait for a running callback
    std::printf("status_reads=%ld failed_reads=%ld\n", statusReads, failedReads);
    if (rotatorPort != INVALID_HANDLE_VALUE) CloseHandle(rotatorPort);
    if (hostPort != INVALID_HANDLE_VALUE) CloseHandle(hostPort);
    return 0;
}
