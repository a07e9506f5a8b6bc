// The rotctld command set over the state record, the planner and the motor.
// Unlike rotctld, every line that is not blank gets an answer, so no client
// waits out its time-out, and a line's arguments never reach into the next.
#include "links/RotctlProtocol.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "core/Calibration.h"
#include "core/Colors.h"
#include "core/Rounding.h"
#include "links/HostText.h"

namespace kestrow {
namespace {

constexpr double kMinAzimuth = 0.0;
constexpr double kMaxAzimuth = 450.0;
constexpr int kModel = 1;
constexpr std::int32_t kDirectionCcw = 8;
constexpr std::int32_t kDirectionCw = 16;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::vector<std::string_view> SplitWords(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && IsBlank(text[i])) ++i;
        const std::size_t start = i;
        while (i < text.size() && !IsBlank(text[i])) ++i;
        if (i > start) words.push_back(text.substr(start, i - start));
    }
    return words;
}

std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

std::string Fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

enum class Command { GetPos, SetPos, Stop, Park, Move, GetInfo, GetStatus, DumpState, Quit };

struct CommandEntry {
    char shortName;           // 0: only the long name
    std::string_view name;    // after "\", and the header of an extended reply
    std::size_t arguments;
    Command command;
};

const CommandEntry kCommands[] = {
    {'p', "get_pos", 0, Command::GetPos},   {'P', "set_pos", 2, Command::SetPos},
    {'S', "stop", 0, Command::Stop},        {'K', "park", 0, Command::Park},
    {'M', "move", 2, Command::Move},        {'_', "get_info", 0, Command::GetInfo},
    {'s', "get_status", 0, Command::GetStatus}, {0, "dump_state", 0, Command::DumpState},
    {'q', "quit", 0, Command::Quit},
    {'Q', "quit", 0, Command::Quit},
};

const CommandEntry* FindCommand(std::string_view word) {
    for (const CommandEntry& entry : kCommands) {
        if (word.size() == 1 && entry.shortName != 0 && word[0] == entry.shortName) return &entry;
        if (word.size() > 1 && word[0] == '\\' && word.substr(1) == entry.name) return &entry;
    }
    return nullptr;
}

// The separator of an extended reply, from the character before the command.
std::optional<char> ExtendedSeparator(char c) {
    switch (c) {
        case '+': return '\n';
        case ';':
        case '|':
        case ',': return c;
        default: return std::nullopt;
    }
}

std::string RprtLine(int code) { return "RPRT " + std::to_string(code); }

}  // namespace

// Values of a reply: the plain lines, and the labelled records of extended mode.
struct RotctlInterpreter::Outcome {
    int code = kRprtOk;
    std::vector<std::string> plain;
    std::vector<std::string> labelled;
    // Plain replies of reads carry no RPRT line after a success.
    bool plainRprt = true;
};

std::optional<double> ParseRotctlNumber(std::string_view word) {
    const std::optional<DecimalPrefix> number = ReadDecimalPrefix(word);
    if (!number || number->length != word.size()) return std::nullopt;
    return number->value;
}

RotctlReply RotctlInterpreter::Run(std::string_view line) {
    line = TrimBlanks(line);
    if (line.empty()) return {};

    std::optional<char> separator = ExtendedSeparator(line.front());
    if (separator) line.remove_prefix(1);
    std::vector<std::string_view> words = SplitWords(line);
    const CommandEntry* entry = words.empty() ? nullptr : FindCommand(words.front());
    if (entry == nullptr) return {RprtLine(kRprtNotImplemented) + "\n", false};
    if (entry->command == Command::Quit) return {"", true};

    const std::string_view arguments = TrimBlanks(line.substr(words.front().data() + words.front().size() - line.data()));
    Outcome outcome;
    if (words.size() - 1 != entry->arguments) {
        outcome.code = kRprtInvalid;
    } else {
        switch (entry->command) {
            case Command::GetPos: outcome = GetPos(); break;
            case Command::SetPos: outcome = SetPos(words[1], words[2]); break;
            case Command::Stop: outcome = Stop(); break;
            case Command::Park: outcome = Park(); break;
            case Command::Move: outcome = Move(words[1], words[2]); break;
            case Command::GetStatus: outcome = GetStatus(); break;
            case Command::GetInfo:
                outcome.plain = {info_};
                outcome.labelled = {"Info: " + info_};
                outcome.plainRprt = false;
                break;
            case Command::DumpState:
                outcome.plain = {"1", std::to_string(kModel), "min_az=" + Fixed(kMinAzimuth, 6),
                                 "max_az=" + Fixed(kMaxAzimuth, 6), "min_el=0.000000", "max_el=90.000000",
                                 "south_zero=0", "rot_type=Az", "done"};
                outcome.labelled = {"rotctld Protocol Ver: 1", "Rotor Model: " + std::to_string(kModel),
                                    "Minimum Azimuth: " + Fixed(kMinAzimuth, 6),
                                    "Maximum Azimuth: " + Fixed(kMaxAzimuth, 6), "Minimum Elevation: 0.000000",
                                    "Maximum Elevation: 90.000000", "South Zero: 0", "rot_type=Az", "done"};
                outcome.plainRprt = false;
                break;
            case Command::Quit: break;
        }
    }

    std::string text;
    if (separator) {
        text = std::string(entry->name) + ":";
        if (!arguments.empty()) text += " " + std::string(arguments);
        if (outcome.code == kRprtOk)
            for (const std::string& record : outcome.labelled) text += *separator + record;
        text += *separator + RprtLine(outcome.code) + "\n";
    } else if (outcome.code != kRprtOk || outcome.plainRprt) {
        text = RprtLine(outcome.code) + "\n";
    } else {
        for (const std::string& record : outcome.plain) text += record + "\n";
    }
    return {text, false};
}

// Hamlib's status flags by name, in the order of their bits, each followed by
// a blank as its clients print them; nothing at all at rest between the limits.
RotctlInterpreter::Outcome RotctlInterpreter::GetStatus() {
    std::string flags;
    const std::int32_t runState = s_.RunState.load();
    if (runState != Idle) flags += runState == Ccw ? "MOVING MOVING_AZ MOVING_LEFT " : "MOVING MOVING_AZ MOVING_RIGHT ";
    if (AzimuthShowable(s_.CurrentAzimuth)) {
        if (s_.CurrentAzimuth <= kTravelMin) flags += "LIMIT_LEFT ";
        if (s_.CurrentAzimuth >= kTravelMax) flags += "LIMIT_RIGHT ";
    }
    Outcome outcome;
    outcome.plain = {flags};
    outcome.labelled = {"Status: " + flags};
    outcome.plainRprt = false;
    return outcome;
}

RotctlInterpreter::Outcome RotctlInterpreter::GetPos() {
    window_.SetBackColor(Control::Label5, clMoneyGreen);
    Outcome outcome;
    // Never a number that is not an azimuth.
    if (!AzimuthShowable(s_.CurrentAzimuth)) {
        outcome.code = kRprtNotAvailable;
        return outcome;
    }
    // The overshoot -10..-1 and 451..460 reads as the nearest end of the
    // advertised range, which clients check their numbers against.
    const double azimuth = std::clamp(double(s_.CurrentAzimuth), kMinAzimuth, kMaxAzimuth);
    outcome.plain = {Fixed(azimuth, 2), Fixed(0.0, 2)};
    outcome.labelled = {"Azimuth: " + Fixed(azimuth, 2), "Elevation: " + Fixed(0.0, 2)};
    outcome.plainRprt = false;
    return outcome;
}

int RotctlInterpreter::GoTo(std::int32_t target) {
    window_.SetBackColor(Control::Label5, clAqua);
    const int code = StartCode();
    s_.TargetAzimuth = target;
    // A refused request still stops a running motion there, as "M" does.
    planner_.GoToTarget(Requester::Host);
    return code;
}

int RotctlInterpreter::StartCode() const {
    if (s_.HostStartsHeld) return kRprtRejected;
    return planner_.MayStart(Requester::Host) ? kRprtOk : kRprtNotAvailable;
}

RotctlInterpreter::Outcome RotctlInterpreter::SetPos(std::string_view azimuth, std::string_view elevation) {
    Outcome outcome;
    const std::optional<double> az = ParseRotctlNumber(azimuth);
    // The elevation has to be a number, and is otherwise ignored.
    if (!az || !ParseRotctlNumber(elevation) || *az < kMinAzimuth || *az > kMaxAzimuth) {
        outcome.code = kRprtInvalid;
        return outcome;
    }
    outcome.code = GoTo(std::int32_t(RoundHalfEven(*az)));
    return outcome;
}

RotctlInterpreter::Outcome RotctlInterpreter::Park() {
    Outcome outcome;
    outcome.code = park_ ? GoTo(*park_) : kRprtNotAvailable;
    return outcome;
}

RotctlInterpreter::Outcome RotctlInterpreter::Stop() {
    planner_.StopMotion();
    return {};
}

RotctlInterpreter::Outcome RotctlInterpreter::Move(std::string_view direction, std::string_view speed) {
    Outcome outcome;
    const bool ccw = direction == std::to_string(kDirectionCcw) || EqualsIgnoringCase(direction, "CCW") ||
                     EqualsIgnoringCase(direction, "LEFT");
    const bool cw = direction == std::to_string(kDirectionCw) || EqualsIgnoringCase(direction, "CW") ||
                    EqualsIgnoringCase(direction, "RIGHT");
    if ((!ccw && !cw) || !ParseRotctlNumber(speed)) {
        outcome.code = kRprtInvalid;
        return outcome;
    }
    window_.SetBackColor(Control::Label5, clAqua);
    // The arrows' gates: a shown azimuth and a motor that may turn.
    if (!planner_.RotateManually(ccw ? Ccw : Cw, Requester::Host))
        outcome.code = s_.HostStartsHeld ? kRprtRejected : kRprtNotAvailable;
    return outcome;
}

bool LooksLikeHttp(std::string_view line) {
    static constexpr std::string_view kMethods[] = {"GET ",    "POST ",  "PUT ",     "DELETE ", "HEAD ",
                                                    "OPTIONS ", "PATCH ", "CONNECT ", "TRACE "};
    for (std::string_view method : kMethods)
        if (line.substr(0, method.size()) == method) return true;
    if (line.find(" HTTP/") != std::string_view::npos) return true;
    return line.size() >= 5 && EqualsIgnoringCase(line.substr(0, 5), "Host:");
}

bool RotctlByte(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte == '\t' || (byte >= 0x20 && byte <= 0x7E);
}

bool RotctlSession::Receive(std::string_view bytes, std::string& out) {
    for (std::size_t i = 0; i < bytes.size() && !closed_; ++i) {
        const char c = bytes[i];
        if (c == '\n' || c == '\r') {
            // After CR the LF of a CR LF ends an empty line, which gets no reply.
            if (discarding_) {
                discarding_ = false;
                continue;
            }
            if (LooksLikeHttp(line_)) {
                // A web page posting to the link: nothing it sent runs, no reply.
                line_.clear();
                closed_ = true;
                refusedAsHttp_ = true;
                interpreter_.WebRequestRefused();
                break;
            }
            RotctlReply reply = interpreter_.Run(line_);
            line_.clear();
            out += reply.text;
            closed_ = reply.close;
            continue;
        }
        if (!RotctlByte(c)) {
            // No client of this protocol sends it: a TLS handshake (a page
            // fetching https://), a binary stream. Its bytes split at CR or LF
            // could make a bare "S" or "K"; nothing of it runs, no reply.
            line_.clear();
            closed_ = true;
            break;
        }
        if (discarding_) continue;
        if (line_.size() == kMaxRotctlLineBytes) {
            line_.clear();
            discarding_ = true;
            out += RprtLine(kRprtInvalid) + "\n";
            continue;
        }
        line_.push_back(c);
    }
    return !closed_;
}

}  // namespace kestrow
