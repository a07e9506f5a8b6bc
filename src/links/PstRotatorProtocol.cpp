// PstRotator's commands carried out through the planner, as "M" and "S" on
// the emulator port are, and its queries answered as "C" is.
#include "links/PstRotatorProtocol.h"

#include <vector>

#include "core/Calibration.h"
#include "core/Colors.h"
#include "core/Rounding.h"
#include "links/HostText.h"
#include "links/ReportedAzimuth.h"

namespace kestrow {
namespace {

constexpr std::string_view kOuter = "PST";
constexpr double kMaxAzimuth = 450.0;

// "1" turns a switch tag on; 0, other numbers and words leave it off.
bool SwitchOn(std::string_view content) {
    const std::optional<double> value = ReadLenientNumber(content);
    return value && *value == 1.0;
}

}  // namespace

std::optional<PstCommand> ParsePstRotator(std::string_view datagram) {
    const std::optional<std::string_view> outer = OuterElement(datagram, kOuter);
    if (!outer) return std::nullopt;
    PstCommand command;
    if (!StartsWithTag(*outer)) {
        const std::string_view query = TrimDatagramBlanks(*outer);
        if (EqualsIgnoringCase(query, "AZ?")) command.query = PstCommand::Query::Azimuth;
        else if (EqualsIgnoringCase(query, "EL?")) command.query = PstCommand::Query::Elevation;
        else return std::nullopt;
        return command;
    }
    const std::optional<std::vector<DatagramElement>> elements = ChildElements(*outer);
    if (!elements || HasRepeatedName(*elements)) return std::nullopt;
    for (const DatagramElement& element : *elements) {
        if (EqualsIgnoringCase(element.name, "AZIMUTH")) {
            const std::optional<double> azimuth = ReadLenientNumber(element.content);
            if (azimuth && *azimuth >= 0.0 && *azimuth <= kMaxAzimuth)
                command.azimuth = std::int32_t(RoundHalfEven(*azimuth));
        } else if (EqualsIgnoringCase(element.name, "STOP")) {
            command.stop = SwitchOn(element.content);
        } else if (EqualsIgnoringCase(element.name, "PARK")) {
            command.park = SwitchOn(element.content);
        }
    }
    return command;
}

DatagramOutcome PstRotatorInterpreter::Run(std::string_view datagram) {
    const std::optional<PstCommand> command = ParsePstRotator(datagram);
    DatagramOutcome outcome;
    if (!command) return outcome;
    outcome.accepted = true;
    if (command->query != PstCommand::Query::None) {
        window_.SetBackColor(Control::Label5, clMoneyGreen);
        if (command->query == PstCommand::Query::Elevation)
            outcome.reply = "EL:0";
        else if (AzimuthShowable(s_.CurrentAzimuth))
            outcome.reply = "AZ:" + std::to_string(ReportedAzimuth(s_.CurrentAzimuth));
        return outcome;
    }
    if (command->stop) {
        planner_.StopMotion();
        return outcome;
    }
    if (command->azimuth && command->park) return outcome;
    const std::optional<std::int32_t> target = command->park ? park_ : command->azimuth;
    if (!target) return outcome;
    window_.SetBackColor(Control::Label5, clLavender);
    s_.TargetAzimuth = *target;
    // The planner's gates: no move from an unknown azimuth or while no motion
    // may start; a refused request still stops a running motion, as "M" does.
    planner_.GoToTarget(Requester::Host);
    outcome.moved = true;
    return outcome;
}

}  // namespace kestrow
