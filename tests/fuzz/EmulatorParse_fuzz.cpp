// Fuzz target: the emulator port's command stream straight into the parser,
// in tick-sized pieces, with no port read and the cheapest fakes, so that it
// runs at the parser's speed (the port's whole path is EmulatorProtocol_fuzz).
// Checks after each piece: the unfinished command within its bound, replies
// only of the report's form and for report commands, none while the azimuth
// is unknown, and RunState one of its three values.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "core/Calibration.h"
#include "core/Motor.h"
#include "core/Planner.h"
#include "core/RotatorState.h"
#include "fakes/FakeClock.h"
#include "links/EmulatorProtocol.h"
#include "links/ReportedAzimuth.h"

namespace {

using namespace kestrow;

void Require(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "emulator parse fuzz: %s\n", what);
    std::abort();
}

// Keeps what was written and takes every byte; the rest is never called here.
class ReplyPort : public SerialPort {
public:
    bool GetConfig(PortConfig&) override { return true; }
    bool SetConfig(const PortConfig&) override { return true; }
    bool SetQueueSizes(std::uint32_t, std::uint32_t) override { return true; }
    bool ChangeLine(LineChange) override { return true; }
    void GuardMotorLines() override {}
    bool ClearErrors(std::uint32_t& waiting) override {
        waiting = 0;
        return true;
    }
    bool ModemStatus(std::uint32_t& status) override {
        status = 0;
        return true;
    }
    std::uint32_t Read(std::uint8_t*, std::uint32_t) override { return 0; }
    bool WriteByte(std::uint8_t byte) override {
        written.push_back(char(byte));
        return true;
    }
    void Close() override {}

    std::string written;
};

class NoPorts : public SerialPortOpener {
public:
    std::unique_ptr<SerialPort> Open(std::int32_t) override { return nullptr; }
};

// The window's effects cost nothing and are not looked at.
class NoWindow : public WindowView {
public:
    void SetCaption(Control, std::string_view) override {}
    std::string Caption(Control) const override { return {}; }
    void SetFontColor(Control, Color) override {}
    void SetBackColor(Control, Color) override {}
    Color BackColor(Control) const override { return 0; }
    void SetEnabled(Control, bool) override {}
    void SetHint(Control, std::string_view) override {}
    void SetValue(Control, std::int32_t) override {}
    std::int32_t Value(Control) const override { return 0; }
    void SetTimerEnabled(bool) override {}
    void SetApplicationTitle(std::string_view) override {}
    void ShowMessage(std::string_view, std::string_view) override {}
    void Repaint() override {}
};

// Every reply is "+0" and three digits of the once-corrected azimuth; replies
// follow one another with nothing between them.
bool RepliesCarry(const std::string& written, std::int32_t azimuth) {
    if (written.size() % 5 != 0) return false;
    const std::int32_t reported = ReportedAzimuth(azimuth);
    for (std::size_t at = 0; at < written.size(); at += 5) {
        if (written[at] != '+' || written[at + 1] != '0') return false;
        std::int32_t value = 0;
        for (std::size_t i = at + 2; i < at + 5; ++i) {
            if (written[i] < '0' || written[i] > '9') return false;
            value = value * 10 + (written[i] - '0');
        }
        if (value != reported || value > 360) return false;
    }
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
    auto owned = std::make_unique<ReplyPort>();
    ReplyPort& port = *owned;
    state.EmulatorPort = std::move(owned);

    NoWindow window;
    testing::FakeClock clock;
    NoPorts opener;
    Motor motor(state, opener, clock, window);
    Planner planner(state, motor);
    EmulatorProtocol protocol(state, window, planner);

    std::size_t reportBytes = 0;  // 'C' bytes handed in so far
    std::size_t replies = 0;
    std::string piece;
    while (input.remaining_bytes() > 0) {
        const std::uint8_t control = input.ConsumeIntegral<std::uint8_t>();
        const std::string bytes = input.ConsumeBytesAsString(input.ConsumeIntegralInRange<std::size_t>(0, 1024));
        // Repeats make the lines past the bound that short inputs cannot.
        const int copies = (control & 0x08) ? (control >> 4) + 1 : 1;
        piece.clear();
        for (int i = 0; i < copies; ++i) piece += bytes;
        if (control & 0x04) state.CurrentAzimuth = std::int32_t(std::int8_t(control)) * 4 + 180;
        // A tick or more later: a stopped motor may have rested.
        if (control & 0x01) clock.AdvanceMs(kSettleMs);

        for (const char c : piece) reportBytes += c == 'C';
        protocol.Receive(piece);
        protocol.ParseCommands();
        // The rest of the refresh tick that acts on a motion.
        planner.StartPendingMotion();
        planner.CorrectMove();
        planner.CheckTravelLimits();

        Require(protocol.ReceiveText().size() <= kMaxUnfinishedCommandBytes, "unfinished command past its bound");
        Require(AzimuthShowable(state.CurrentAzimuth) || port.written.empty(), "a reply with no azimuth");
        Require(RepliesCarry(port.written, state.CurrentAzimuth), "a reply that is not the azimuth's");
        replies += port.written.size() / 5;
        Require(replies <= reportBytes, "more replies than report commands");
        const std::int32_t runState = state.RunState.load();
        Require(runState >= Ccw && runState <= Cw, "RunState out of its values");
        port.written.clear();
    }
    return 0;
}
