// N1MM's turn and stop datagrams carried out through the planner, as "M" and
// "S" on the emulator port are.
#include "links/N1mmRotorProtocol.h"

#include <cmath>
#include <cstdlib>
#include <vector>

#include "core/Calibration.h"
#include "core/Colors.h"
#include "core/Rounding.h"
#include "links/HostText.h"
#include "links/ReportedAzimuth.h"

namespace kestrow {
namespace {

constexpr std::string_view kOuter = "N1MMRotor";

// A bearing within the bound, or none.
std::optional<double> ReadDegrees(std::string_view text) {
    const std::optional<double> degrees = ReadLenientNumber(text);
    if (!degrees || std::fabs(*degrees) > kMaxN1mmDegrees) return std::nullopt;
    return degrees;
}

// The rotor named inside <stop>: its text, or a <rotor> element among others
// (<freqband>); none when the stop names none, and an error when its
// elements cannot be read.
bool ReadStopRotor(std::string_view content, std::optional<std::string_view>& rotor) {
    if (!StartsWithTag(content)) {
        const std::string_view name = TrimDatagramBlanks(content);
        if (!name.empty()) rotor = name;
        return true;
    }
    const std::optional<std::vector<DatagramElement>> inner = ChildElements(content);
    if (!inner || HasRepeatedName(*inner)) return false;
    for (const DatagramElement& element : *inner)
        if (EqualsIgnoringCase(element.name, "rotor")) rotor = TrimDatagramBlanks(element.content);
    return true;
}

}  // namespace

std::optional<N1mmRotorCommand> ParseN1mmRotor(std::string_view datagram) {
    const std::optional<std::string_view> outer = OuterElement(datagram, kOuter);
    if (!outer) return std::nullopt;
    const std::optional<std::vector<DatagramElement>> elements = ChildElements(*outer);
    if (!elements || HasRepeatedName(*elements)) return std::nullopt;

    std::optional<std::string_view> rotor, goazi, offset, bidirectional, stop;
    for (const DatagramElement& element : *elements) {
        if (EqualsIgnoringCase(element.name, "rotor")) rotor = TrimDatagramBlanks(element.content);
        else if (EqualsIgnoringCase(element.name, "goazi")) goazi = element.content;
        else if (EqualsIgnoringCase(element.name, "offset")) offset = element.content;
        else if (EqualsIgnoringCase(element.name, "bidirectional")) bidirectional = element.content;
        else if (EqualsIgnoringCase(element.name, "stop")) stop = element.content;
    }

    N1mmRotorCommand command;
    if (stop) {
        command.kind = N1mmRotorCommand::Kind::Stop;
        std::optional<std::string_view> inner;
        if (!ReadStopRotor(*stop, inner)) return std::nullopt;
        command.rotor = inner ? inner : rotor;
        return command;
    }
    if (!goazi) return std::nullopt;

    command.rotor = rotor;
    const std::optional<double> azimuth = ReadDegrees(*goazi);
    const std::optional<double> added = offset ? ReadDegrees(*offset) : 0.0;
    if (!azimuth || !added) return std::nullopt;
    // Only 0..359: the planner then weighs both places of a target below 90,
    // so 0 (from 360) may be reached at 360 when that is nearer.
    const std::int32_t rounded = std::int32_t(RoundHalfEven(*azimuth + *added));
    command.target = (rounded % 360 + 360) % 360;

    if (bidirectional) {
        // Anything but 0 or 1 could send the antenna the wrong way round.
        const std::optional<double> flag = ReadLenientNumber(*bidirectional);
        if (!flag || (*flag != 0.0 && *flag != 1.0)) return std::nullopt;
        command.bidirectional = *flag == 1.0;
    }
    return command;
}

std::string FormatN1mmStatus(std::string_view rotorName, std::int32_t azimuth) {
    const std::int32_t bearing = (ReportedAzimuth(azimuth) % 360 + 360) % 360;
    return std::string(rotorName) + " @ " + std::to_string(bearing * 10);
}

bool N1mmRotorInterpreter::ForThisRotor(std::optional<std::string_view> rotor) const {
    if (!rotor || *rotor == "*" || EqualsIgnoringCase(*rotor, rotorName_)) return true;
    for (const std::int32_t port : {s_.EmulatorPortNumber, s_.RotatorPortNumber})
        if (port > 0 && *rotor == std::to_string(port)) return true;
    return false;
}

std::int32_t N1mmRotorInterpreter::NearerEnd(std::int32_t target) const {
    if (!AzimuthShowable(s_.CurrentAzimuth)) return target;
    const std::int32_t reverse = (target + 180) % 360;
    const auto travel = [this](std::int32_t to) { return std::llabs(std::int64_t(planner_.AngleTo(to))); };
    // Equal travel keeps the bearing N1MM asked for.
    return travel(reverse) < travel(target) ? reverse : target;
}

DatagramOutcome N1mmRotorInterpreter::Run(std::string_view datagram) {
    const std::optional<N1mmRotorCommand> command = ParseN1mmRotor(datagram);
    if (!command || !ForThisRotor(command->rotor)) return {};
    DatagramOutcome outcome;
    outcome.accepted = true;
    if (command->kind == N1mmRotorCommand::Kind::Stop) {
        planner_.StopMotion();
        return outcome;
    }
    window_.SetBackColor(Control::Label5, clPeach);
    s_.TargetAzimuth = command->bidirectional ? NearerEnd(command->target) : command->target;
    // The planner's gates: no move from an unknown azimuth or while no motion
    // may start; a refused request still stops a running motion, as "M" does.
    planner_.GoToTarget(Requester::Host);
    outcome.moved = true;
    return outcome;
}

}  // namespace kestrow
