// The Logger32 link: searching, announcing (up to five times), given up, and
// linked; the message hook serves move and azimuth requests.
#include "links/LoggerLink.h"

#include <string>

#include "core/Calibration.h"
#include "core/Colors.h"
#include "links/ReportedAzimuth.h"

namespace kestrow {
namespace {

constexpr std::int32_t kMaxAnnouncements = 5;
const std::string kMessagePrefix = "Logger32 ";

// wParam codes of the message table.
constexpr std::int32_t kAnnounce = 1;
constexpr std::int32_t kConfirm = 2;
constexpr std::int32_t kClosing = 4;
constexpr std::int32_t kMoveRequest = 101;
constexpr std::int32_t kAzimuthRequest = 108;

}  // namespace

void LoggerLink::Reset() {
    loggerWindow_ = 0;
    loggerMessage_ = 0;
    loggerAttempts_ = 0;
    loggerLinked_ = false;
}

bool LoggerLink::AdvanceLoggerLink() {
    if (loggerWindow_ != 0 && !messenger_.WindowExists(loggerWindow_)) {
        // Logger32 was closed: a restarted one is found, announced and served.
        if (loggerLinked_) window_.SetBackColor(Control::Label3, clBtnFace);
        Reset();
    }
    if (loggerWindow_ == 0) {
        // Found or not, the first announcement waits for the next tick.
        loggerWindow_ = messenger_.FindLoggerWindow();
        return false;
    }
    if (loggerLinked_) return false;
    if (loggerAttempts_ >= kMaxAnnouncements) return true;

    ++loggerAttempts_;
    // Each announcement has an id of its own; only the latest one is answered.
    loggerMessage_ = messenger_.RegisterMessage(kMessagePrefix + std::to_string(loggerAttempts_));
    messenger_.Post(loggerWindow_, loggerMessage_, kAnnounce, std::int32_t(mainWindow_));
    return false;
}

bool LoggerLink::LoggerMessageHook(WindowHandle target, std::uint32_t message, std::int32_t wParam,
                                   std::int32_t lParam) {
    // Id 0 is no link id: registration never yields it, and before the first
    // announcement it would otherwise claim the system's null message.
    if (target != mainWindow_ || message != loggerMessage_ || loggerMessage_ == 0) return false;

    const bool emulatorOpen = s_.EmulatorPort != nullptr;
    if (wParam == 0 && lParam == 1) {
        loggerLinked_ = true;
        messenger_.Post(loggerWindow_, loggerMessage_, kConfirm, 0);
        window_.SetBackColor(Control::Label3, clLime);
    } else if (wParam == kMoveRequest) {
        if (!emulatorOpen) {
            window_.SetBackColor(Control::Label5, clSkyBlue);
            s_.TargetAzimuth = lParam;
            planner_.GoToTarget(Requester::Host);
            window_.SetBackColor(Control::Label3, clYellow);
        }
    } else if (wParam == kAzimuthRequest && !emulatorOpen) {
        window_.SetBackColor(Control::Label5, clMoneyGreen);
        // No azimuth, no report: Logger32 keeps the last one it had.
        if (AzimuthShowable(s_.CurrentAzimuth))
            messenger_.Post(loggerWindow_, loggerMessage_, kAzimuthRequest, ReportedAzimuth(s_.CurrentAzimuth));
    }

    window_.SetCaption(Control::Label3, std::to_string(wParam));
    window_.SetCaption(Control::Label6, std::to_string(lParam));
    return true;
}

void LoggerLink::NotifyLoggerClosing() {
    if (loggerLinked_) messenger_.Post(loggerWindow_, loggerMessage_, kClosing, 0);
}

}  // namespace kestrow
