// The network link's protocol, as Hamlib's rotctld speaks it: one interpreter
// of complete command lines, and one line assembler per connection.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/Motor.h"
#include "core/Planner.h"
#include "core/RotatorState.h"
#include "core/WindowView.h"

namespace kestrow {

// A longer line is answered "RPRT -1" once and dropped up to its end.
constexpr std::size_t kMaxRotctlLineBytes = 1024;

// Hamlib's error numbers that the link answers with.
constexpr int kRprtOk = 0;
constexpr int kRprtInvalid = -1;         // bad, missing or extra argument, out of range
constexpr int kRprtNotImplemented = -4;  // unknown command
constexpr int kRprtRejected = -9;        // held after a watchdog halt until the user acts
constexpr int kRprtNotAvailable = -11;   // no azimuth, no park, or no motion may start

struct RotctlReply {
    std::string text;    // empty: nothing to send
    bool close = false;  // "q": close the connection
};

// A decimal number with "." or "," as the decimal mark; nothing else in the word.
std::optional<double> ParseRotctlNumber(std::string_view word);

// An HTTP request line ("POST / HTTP/1.1", "GET /x", "OPTIONS * HTTP/1.1") or
// a "Host:" header: what a browser sends when a web page makes it post to the
// link. No rotctld command looks like either.
bool LooksLikeHttp(std::string_view line);
// A byte a rotctld line may hold besides its CR or LF end: TAB and printable
// ASCII. A line with any other byte closes the connection and runs nothing.
bool RotctlByte(char c);

class RotctlInterpreter {
public:
    RotctlInterpreter(RotatorState& state, WindowView& window, Planner& planner, std::string info)
        : s_(state), window_(window), planner_(planner), info_(std::move(info)) {}

    // The park azimuth of "K"; none: "K" is not available.
    void SetPark(std::optional<std::int32_t> park) { park_ = park; }
    // Told when a connection is closed for speaking HTTP, so the window can say so.
    void OnWebRequestRefused(std::function<void()> notify) { webRequestRefused_ = std::move(notify); }
    void WebRequestRefused() {
        if (webRequestRefused_) webRequestRefused_();
    }

    // The reply to one line without its end; a blank line gets none.
    RotctlReply Run(std::string_view line);

private:
    struct Outcome;
    Outcome GetPos();
    Outcome GetStatus();
    Outcome SetPos(std::string_view azimuth, std::string_view elevation);
    Outcome Park();
    Outcome Move(std::string_view direction, std::string_view speed);
    Outcome Stop();
    // The same gates and the same path as "M" on the emulator port.
    int GoTo(std::int32_t target);
    // The answer to a request that would start the motor, judged before it is made.
    int StartCode() const;

    RotatorState& s_;
    WindowView& window_;
    Planner& planner_;
    std::string info_;
    std::optional<std::int32_t> park_;
    std::function<void()> webRequestRefused_;
};

// One connection's line assembler: a line ends at LF, CR LF or CR; a read may
// hold several lines or part of one.
class RotctlSession {
public:
    explicit RotctlSession(RotctlInterpreter& interpreter) : interpreter_(interpreter) {}

    // Runs every line the bytes complete and appends the replies to out.
    // False once the client has asked to close, spoke HTTP or sent a byte no
    // rotctld line has (then nothing of that line or after it runs); later
    // bytes are ignored.
    bool Receive(std::string_view bytes, std::string& out);
    bool RefusedAsHttp() const { return refusedAsHttp_; }
    std::size_t UnfinishedBytes() const { return line_.size(); }

private:
    RotctlInterpreter& interpreter_;
    std::string line_;
    bool discarding_ = false;  // an overlong line is being skipped up to its end
    bool closed_ = false;
    bool refusedAsHttp_ = false;
};

}  // namespace kestrow
