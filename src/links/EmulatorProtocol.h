// The emulated rotator controller on the emulator port: "C" reports the
// azimuth, "M" moves, "S" stops; commands end at CR or ",".
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "core/Motor.h"
#include "core/Planner.h"
#include "core/RotatorState.h"
#include "core/WindowView.h"

namespace kestrow {

class EmulatorProtocol {
public:
    EmulatorProtocol(RotatorState& state, WindowView& window, Planner& planner, Motor& motor)
        : s_(state), window_(window), planner_(planner), motor_(motor) {}

    void PollEmulatorPort();
    void ParseCommands();
    void ReplyAzimuth();
    void FlushTransmitText();

    const std::string& ReceiveText() const { return receiveText_; }

private:
    RotatorState& s_;
    WindowView& window_;
    Planner& planner_;
    Motor& motor_;
    std::array<std::uint8_t, 1024> receiveBuffer_{};
    std::string receiveText_;
    std::string transmitText_;
};

}  // namespace kestrow
