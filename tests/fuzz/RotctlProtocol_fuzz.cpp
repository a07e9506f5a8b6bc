// Fuzz target: arbitrary client bytes, in arbitrary read-sized pieces, through
// one connection's line assembler and the command interpreter, with the real
// motor and planner in simulation. Checks that the unfinished line stays within
// its bound, that every reply ends its line, and that no reply line carries an
// error number the link does not answer with.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/Motor.h"
#include "core/Planner.h"
#include "core/RotatorState.h"
#include "fakes/FakeClock.h"
#include "fakes/FakeSerialPort.h"
#include "fakes/FakeWindow.h"
#include "links/RotctlProtocol.h"

namespace {

using namespace kestrow;

void Require(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "rotctl protocol fuzz: %s\n", what);
    std::abort();
}

// Lines that start with "RPRT " carry one of the link's numbers. (Extended
// replies echo the arguments as received, so "RPRT " may occur elsewhere.)
bool KnownCodes(const std::string& replies) {
    std::size_t start = 0;
    while (start < replies.size()) {
        std::size_t end = replies.find('\n', start);
        if (end == std::string::npos) end = replies.size();
        const std::string line = replies.substr(start, end - start);
        if (line.rfind("RPRT ", 0) == 0 && line != "RPRT 0" && line != "RPRT -1" && line != "RPRT -4" &&
            line != "RPRT -11")
            return false;
        start = end + 1;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);

    RotatorState state;
    state.SamplerRunning = input.ConsumeBool();
    state.RotatorPortNumber = 0;
    state.SecondsPerTurn = input.ConsumeIntegralInRange<std::int32_t>(30, 99);
    state.CurrentAzimuth = input.ConsumeIntegralInRange<std::int32_t>(-20, 470);

    testing::FakeWindow window;
    testing::FakeClock clock;
    testing::FakePortOpener opener;
    Motor motor(state, opener, clock, window);
    Planner planner(state, motor);
    RotctlInterpreter interpreter(state, window, planner, "Kestrow fuzz");
    if (input.ConsumeBool()) interpreter.SetPark(input.ConsumeIntegralInRange<std::int32_t>(0, 450));
    RotctlSession session(interpreter);

    bool open = true;
    while (open && input.remaining_bytes() > 0) {
        const std::uint8_t control = input.ConsumeIntegral<std::uint8_t>();
        const std::size_t piece = input.ConsumeIntegralInRange<std::size_t>(0, 1500);
        const std::string bytes = input.ConsumeBytesAsString(piece);
        // Repeats make the overlong lines that short inputs cannot.
        const int copies = (control & 0x08) ? (control >> 4) + 1 : 1;
        std::string replies;
        for (int i = 0; i < copies && open; ++i) open = session.Receive(bytes, replies);
        if (control & 0x04) state.CurrentAzimuth = std::int32_t(std::int8_t(control)) * 4 + 180;
        // The rest of the refresh tick that acts on a move.
        planner.CorrectMove();
        planner.CheckTravelLimits();

        Require(session.UnfinishedBytes() <= kMaxRotctlLineBytes, "unfinished line past its bound");
        Require(replies.empty() || replies.back() == '\n', "a reply that does not end its line");
        Require(KnownCodes(replies), "an unexpected error number");
    }
    return 0;
}
