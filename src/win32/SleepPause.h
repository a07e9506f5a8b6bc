// The settle pause of the motor: a plain Sleep of the calling thread.
#pragma once

#include <windows.h>

#include "core/Pause.h"

namespace kestrow::win32 {

class SleepPause : public Pause {
public:
    void Sleep(int milliseconds) override { ::Sleep(static_cast<DWORD>(milliseconds)); }
};

}  // namespace kestrow::win32
