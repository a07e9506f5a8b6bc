// The input of the datagram fuzz targets: datagrams separated by a 0xFF byte
// and one control byte after it, so that a file holding one datagram as a
// logger sends it is a seed as it stands. The control byte changes the world
// between datagrams: bit 0 lets 500 ms pass (a stopped motor rests), bit 1
// stops or restarts the 1 ms sampler, bit 2 sets the azimuth from the whole
// byte (-332..688, showable or not), bit 3 makes it unknown; the rest is the
// target's own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/Calibration.h"
#include "core/Motor.h"
#include "fakes/Rigs.h"

namespace kestrow::fuzz {

constexpr char kSeparator = '\xff';

// Calls step(control, datagram) for each datagram; the first has control 0.
template <typename Step>
void ForEachDatagram(const std::uint8_t* data, std::size_t size, Step step) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::uint8_t control = 0;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = input.find(kSeparator, start);
        step(control, input.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos || end + 1 >= input.size()) return;
        control = std::uint8_t(input[end + 1]);
        start = end + 2;
    }
}

// The world changes a control byte asks for, before its datagram.
inline void ApplyControl(std::uint8_t control, testing::HostRig& rig) {
    if (control & 0x01) {
        rig.clock.AdvanceMs(kSettleMs);
        rig.planner.StartPendingMotion();
    }
    if (control & 0x02) rig.state.SamplerRunning = !rig.state.SamplerRunning;
    if (control & 0x04) rig.state.CurrentAzimuth = std::int32_t(std::int8_t(control)) * 4 + 180;
    if (control & 0x08) rig.state.CurrentAzimuth = kUnknownAzimuth;
}

// The rest of the refresh tick that acts on a motion, after each datagram.
inline void RefreshMotion(testing::HostRig& rig) {
    rig.planner.CorrectMove();
    rig.planner.CheckTravelLimits();
}

}  // namespace kestrow::fuzz
