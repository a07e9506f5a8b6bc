// The last line of defence for the motor: should the program die of an
// unhandled fault (a structured exception, or a C++ exception that reaches
// std::terminate), the rotator port's lines are set to idle on the way out.
#pragma once

#include <windows.h>

namespace kestrow::win32 {

// Installs the unhandled-exception filter and the terminate handler once.
void InstallCrashGuard();
// The one port whose lines a crash sets idle; INVALID_HANDLE_VALUE: none.
void GuardMotorLinesOf(HANDLE port);
// Forgets port if it is the guarded one (its handle is about to close).
void UnguardMotorLinesOf(HANDLE port);
// Sets the guarded port's lines to idle from any thread, without a lock.
void SetGuardedLinesIdle() noexcept;

}  // namespace kestrow::win32
