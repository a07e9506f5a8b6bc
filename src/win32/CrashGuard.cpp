#include "win32/CrashGuard.h"

#include <atomic>
#include <cstdlib>
#include <exception>

namespace kestrow::win32 {
namespace {

std::atomic<HANDLE> guardedPort{INVALID_HANDLE_VALUE};
LPTOP_LEVEL_EXCEPTION_FILTER previousFilter = nullptr;

LONG WINAPI OnUnhandledException(EXCEPTION_POINTERS* exception) {
    SetGuardedLinesIdle();
    return previousFilter ? previousFilter(exception) : EXCEPTION_CONTINUE_SEARCH;
}

[[noreturn]] void OnTerminate() noexcept {
    SetGuardedLinesIdle();
    std::abort();
}

}  // namespace

// No lock, no allocation: the faulting thread may hold any of them. Two
// escape calls and nothing else.
void SetGuardedLinesIdle() noexcept {
    const HANDLE port = guardedPort.load();
    if (port == INVALID_HANDLE_VALUE) return;
    EscapeCommFunction(port, SETRTS);
    EscapeCommFunction(port, SETDTR);
}

void InstallCrashGuard() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    previousFilter = SetUnhandledExceptionFilter(OnUnhandledException);
    std::set_terminate(OnTerminate);
}

void GuardMotorLinesOf(HANDLE port) { guardedPort.store(port); }

void UnguardMotorLinesOf(HANDLE port) {
    HANDLE expected = port;
    guardedPort.compare_exchange_strong(expected, INVALID_HANDLE_VALUE);
}

}  // namespace kestrow::win32
