// Every platform piece of the main form as a fake, for the form's tests to
// take as a base: its members are made before the form that uses them. The
// settings file starts with both port numbers 0 (simulation, no host port).
#pragma once

#include "app/MainForm.h"
#include "fakes/FakeClock.h"
#include "fakes/FakePlatform.h"
#include "fakes/FakeSerialPort.h"
#include "fakes/FakeWindow.h"
#include "fakes/MemoryProfile.h"

namespace kestrow::testing {

struct FormFakes {
    FormFakes() {
        profile.Set("PORTS", "EMULATOR", "0");
        profile.Set("PORTS", "ROTATOR", "0");
    }
    FormPlatform Platform(NetworkLink* network = nullptr, DatagramLink* datagrams = nullptr) {
        return FormPlatform{window, geometry, ports, profile, timer, help, messenger, clock, network, datagrams};
    }

    FakeWindow window;
    FakeGeometry geometry;
    FakePortOpener ports;
    MemoryProfile profile;
    FakeSamplerTimer timer;
    FakeHelp help;
    FakeMessenger messenger;
    FakeClock clock;
};

}  // namespace kestrow::testing
