// The two COM ports and the motor: opening and configuring the ports, the
// motor lines of the rotator port, and RunState.
#pragma once

#include "core/Clock.h"
#include "core/RotatorState.h"
#include "core/SerialPort.h"
#include "core/WindowView.h"

namespace kestrow {

enum class OpenOutcome {
    Opened,
    PortMissing,            // a port could not be opened (reported to the user)
    ConfigurationRefused,   // a port opened but refused its configuration (silent)
};

class Motor {
public:
    Motor(RotatorState& state, SerialPortOpener& opener, Clock& clock, WindowView& window)
        : s_(state), opener_(opener), clock_(clock), window_(window) {}

    // Opened when each port with a non-zero number was opened and configured.
    // A missing port is reported in a box and its number turns red; the
    // caller shows the panel with the port numbers.
    OpenOutcome OpenPorts();
    void ClosePorts();

    void HaltMotor();
    // A halt whose line change failed is tried again (refresh tick).
    void RetryPendingHalt();
    // The sampler's halt when a countdown runs out: only if the motor lines
    // have not changed since generation was read, so that it never stops a
    // motion started after the countdown ran out. Runs on the sampler thread.
    void HaltMotorAtCountdownEnd(std::uint32_t generation);
    // Halts and shows the plain arrows at once. The motor must then rest for
    // kSettleMs before it turns again; nothing waits for that here.
    void StopRotation();
    // Starts turning now. False, with nothing changed, when no motion may
    // start (see CanTurn), when the motor turns already, or while it settles
    // after a halt: the planner waits that out with its timers.
    bool RotateLeft();
    bool RotateRight();
    // At rest for kSettleMs since the last halt that stopped a motion.
    bool Settled() const;
    // StopCountdown := ms, counted by the sampler from now.
    void LoadCountdown(std::int32_t ms);
    // A motion needs the sampler (which ends timed moves and keeps the
    // estimate moving) with no failure unseen by the window, the rotator port
    // when one was asked for, a port that took its configuration, and motor
    // lines that obey.
    bool CanTurn() const {
        return s_.SamplerRunning && !s_.SamplerFailed.load() && !s_.RotatorPortRefused && !s_.RotatorPortMissing &&
               !s_.HaltPending.load();
    }

private:
    bool ConfigurePort(SerialPort& port);
    void ReportOpenFailure(const char* which, std::int32_t number, Control spinEdit);
    // Sets the line that stays on first, then clears/sets the other, with
    // RunState. A start whose lines fail goes back to the idle lines and
    // returns false.
    bool SwitchLines(LineChange first, LineChange second, RunStateValue state);
    // Under MotorLock: both lines set; a failure leaves the halt pending.
    bool SetIdleLines(SerialPort& port);
    bool StartTurning(LineChange first, LineChange second, RunStateValue state);

    RotatorState& s_;
    SerialPortOpener& opener_;
    Clock& clock_;
    WindowView& window_;
};

constexpr std::uint32_t kQueueBytes = 1000;
constexpr int kSettleMs = 500;

// The configuration every port gets: 9600 8N1, binary, no flow control, lines
// moved only by explicit changes.
PortConfig ApplyPortSettings(PortConfig reported);

}  // namespace kestrow
