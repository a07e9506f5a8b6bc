// Fuzz target: arbitrary host bytes, delivered in arbitrary poll-sized chunks,
// through the emulator port's poll, command parser and reply, with the real
// motor and planner in simulation. Checks that the unfinished command stays
// within its bound, that polls lose no byte and that replies carry nothing else.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "core/Motor.h"
#include "core/Planner.h"
#include "core/RotatorState.h"
#include "fakes/FakeClock.h"
#include "fakes/FakeSerialPort.h"
#include "fakes/FakeWindow.h"
#include "links/EmulatorProtocol.h"

namespace {

using namespace kestrow;

void Require(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "emulator protocol fuzz: %s\n", what);
    std::abort();
}

// Replies hold signs and digits only, whichever of their bytes were lost.
bool OnlyReplyBytes(const std::string& written) {
    for (const char c : written)
        if (c != '+' && c != '-' && (c < '0' || c > '9')) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);

    RotatorState state;
    state.SamplerRunning = true;
    state.RotatorPortNumber = 0;
    state.SecondsPerTurn = input.ConsumeIntegralInRange<std::int32_t>(30, 99);
    state.CurrentAzimuth = input.ConsumeIntegralInRange<std::int32_t>(-1000, 1500);

    testing::FakeWindow window;
    testing::FakeClock clock;
    testing::FakePortOpener opener;
    auto script = opener.AddPort(2);
    state.EmulatorPort = opener.Open(2);
    testing::FakeSerialPort* port = opener.Port(2);

    Motor motor(state, opener, clock, window);
    Planner planner(state, motor);
    EmulatorProtocol protocol(state, window, planner);

    while (input.remaining_bytes() > 0) {
        const std::uint8_t control = input.ConsumeIntegral<std::uint8_t>();
        // Chunks up to twice the read size, so that some polls leave bytes queued.
        const std::size_t chunk = input.ConsumeIntegralInRange<std::size_t>(0, 2048);
        const std::string bytes = input.ConsumeBytesAsString(chunk);
        // Repeats make the long lines without CR that short inputs cannot.
        const int copies = (control & 0x08) ? (control >> 4) * 4 + 1 : 1;
        for (int i = 0; i < copies; ++i) script->incoming.insert(script->incoming.end(), bytes.begin(), bytes.end());
        script->clearErrorsOk = (control & 0x01) == 0;
        script->writeResults.push_back((control & 0x02) == 0);
        if (control & 0x04) state.CurrentAzimuth = std::int32_t(std::int8_t(control)) * 4 + 180;

        protocol.PollEmulatorPort();
        protocol.ParseCommands();
        // The rest of the refresh tick that acts on a move.
        planner.CorrectMove();
        planner.CheckTravelLimits();

        Require(protocol.ReceiveText().size() <= kMaxUnfinishedCommandBytes, "unfinished command past its bound");
    }
    // Whatever was left queued is taken in the following ticks without loss.
    while (!script->incoming.empty()) {
        const std::size_t before = script->incoming.size();
        script->clearErrorsOk = true;
        protocol.PollEmulatorPort();
        protocol.ParseCommands();
        Require(before - script->incoming.size() == std::min<std::size_t>(before, 1024), "poll took the wrong count");
        Require(protocol.ReceiveText().size() <= kMaxUnfinishedCommandBytes, "unfinished command past its bound");
    }
    Require(OnlyReplyBytes(port->written), "a reply byte that no reply has");
    return 0;
}
