// N1MM Logger+'s rotor protocol over UDP: turn and stop datagrams
// <N1MMRotor>...</N1MMRotor> for a rotor named in <rotor>, and the status
// datagram "NAME @ HEADING" that tells N1MM where the antenna points.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/Planner.h"
#include "core/RotatorState.h"
#include "core/WindowView.h"
#include "links/DatagramText.h"

namespace kestrow {

// goazi and offset beyond this are no bearing N1MM sends: such a turn is ignored.
constexpr double kMaxN1mmDegrees = 360.0;

struct N1mmRotorCommand {
    enum class Kind { Turn, Stop };
    Kind kind = Kind::Turn;
    std::optional<std::string_view> rotor;  // none: no <rotor> (very old versions)
    std::int32_t target = 0;                // turn: goazi + offset, rounded, in 0..359
    bool bidirectional = false;             // turn: the antenna works both ways
};

// The command of a datagram, or none when it is no turn or stop in a form
// read here. A datagram that names a tag twice is none: two rotors or two
// bearings in one datagram have no one meaning. Unknown tags (<freqband>,
// whatever a later version adds) are passed over. A stop wins over a turn in
// the same datagram; its rotor is the one inside <stop>, else the outer one.
std::optional<N1mmRotorCommand> ParseN1mmRotor(std::string_view datagram);

// "NAME @ HEADING": the reported bearing in tenths of a degree, 0..3590 with
// no leading zeros; the overlap 360..450 is sent as its bearing (400 as 40.0).
std::string FormatN1mmStatus(std::string_view rotorName, std::int32_t azimuth);

class N1mmRotorInterpreter {
public:
    N1mmRotorInterpreter(RotatorState& state, WindowView& window, Planner& planner)
        : s_(state), window_(window), planner_(planner) {}

    // The name that <rotor> must match (case-blind), besides "*" and the
    // numbers of the emulator and rotator COM ports.
    void SetRotorName(std::string name) { rotorName_ = std::move(name); }
    const std::string& RotorName() const { return rotorName_; }
    bool ForThisRotor(std::optional<std::string_view> rotor) const;

    // Carries out a turn or stop meant for this rotor; N1MM expects no reply.
    DatagramOutcome Run(std::string_view datagram);

private:
    // Of the target and its reverse, the one the planner reaches with less travel.
    std::int32_t NearerEnd(std::int32_t target) const;

    RotatorState& s_;
    WindowView& window_;
    Planner& planner_;
    std::string rotorName_ = "Kestrow";
};

}  // namespace kestrow
