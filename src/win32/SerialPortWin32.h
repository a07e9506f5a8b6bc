// COM ports through the Win32 communications functions.
#pragma once

#include "core/SerialPort.h"

namespace kestrow::win32 {

class Win32PortOpener : public SerialPortOpener {
public:
    std::unique_ptr<SerialPort> Open(std::int32_t number) override;
};

}  // namespace kestrow::win32
