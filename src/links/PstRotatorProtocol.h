// The PstRotator UDP protocol that many loggers speak: tags inside
// <PST>...</PST> that turn, stop or park the rotator, and the queries "AZ?"
// and "EL?", answered to the sender.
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

struct PstCommand {
    enum class Query { None, Azimuth, Elevation };
    Query query = Query::None;             // <PST>AZ?</PST>, <PST>EL?</PST>
    std::optional<std::int32_t> azimuth;  // <AZIMUTH>, rounded, within 0..450 as "M" takes it
    bool stop = false;                    // <STOP>1</STOP>
    bool park = false;                    // <PARK>1</PARK>
};

// The command of a datagram, or none when it is not <PST>...</PST> in a form
// read here. A datagram that names a tag twice is none (two bearings have no
// one meaning). An AZIMUTH that is no number or lies outside 0..450 is left
// out; ELEVATION, TRACK and unknown tags are passed over. The reply to a
// query has no CR: the datagram is the message, and a reader that splits at
// ':' then gets a bare number.
std::optional<PstCommand> ParsePstRotator(std::string_view datagram);

class PstRotatorInterpreter {
public:
    PstRotatorInterpreter(RotatorState& state, WindowView& window, Planner& planner)
        : s_(state), window_(window), planner_(planner) {}

    // The park azimuth of <PARK>; none: a park does nothing.
    void SetPark(std::optional<std::int32_t> park) { park_ = park; }

    // A stop wins over a turn or park in the same datagram; a turn together
    // with a park names two targets and does neither. "AZ?" gets no answer
    // while the azimuth is unknown, never a made-up number.
    DatagramOutcome Run(std::string_view datagram);

private:
    RotatorState& s_;
    WindowView& window_;
    Planner& planner_;
    std::optional<std::int32_t> park_;
};

}  // namespace kestrow
