// The program's logic wired to the fakes, as the unit tests and the
// benchmarks both use it. Tests take a rig as a base of their fixture, so its
// members read as the fixture's own.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/Motor.h"
#include "core/Planner.h"
#include "core/RotatorState.h"
#include "core/Sampler.h"
#include "fakes/FakeClock.h"
#include "fakes/FakeSerialPort.h"
#include "fakes/RunningState.h"
#include "fakes/FakeWindow.h"
#include "links/EmulatorProtocol.h"

namespace kestrow::testing {

// The sampler and the motor; the rotator port is a scripted fake once opened.
struct SamplerRig {
    void OpenRotatorPort() { s.RotatorPort = std::make_unique<FakeSerialPort>("COM4", log, script); }
    // One tick of the 1 ms timer, on time.
    void SamplerTick() {
        clock.AdvanceMs(1);
        sampler.SampleTick();
    }

    RunningState s;
    FakePortOpener opener;
    FakeWindow window;
    FakeClock clock;
    Motor motor{s, opener, clock, window};
    Sampler sampler{s, motor, clock};
    std::vector<std::string> log;
    std::shared_ptr<FakePortScript> script = std::make_shared<FakePortScript>();
};

// The real motor and planner in simulation at 180, as a host link drives
// them; the state names COM2 as the emulator port and COM4 as the rotator
// port, neither of them open.
struct HostRig {
    HostRig() {
        state.EmulatorPortNumber = 2;
        state.RotatorPortNumber = 4;
        state.SecondsPerTurn = 55;
        state.CurrentAzimuth = 180;
    }

    RunningState state;
    FakeWindow window;
    FakeClock clock;
    FakePortOpener opener;
    Motor motor{state, opener, clock, window};
    Planner planner{state, motor};
};

// The same behind the emulator protocol, whose port is a scripted fake; no
// rotator port number.
struct EmulatorRig : HostRig {
    explicit EmulatorRig(std::int32_t emulatorNumber) {
        state.RotatorPortNumber = 0;
        state.EmulatorPortNumber = emulatorNumber;
        script = opener.AddPort(emulatorNumber);
        state.EmulatorPort = opener.Open(emulatorNumber);
        port = opener.Port(emulatorNumber);
    }

    EmulatorProtocol protocol{state, window, planner};
    std::shared_ptr<FakePortScript> script;
    FakeSerialPort* port = nullptr;
};

}  // namespace kestrow::testing
