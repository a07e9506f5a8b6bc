// A rotator interface played inside the Wine process that runs Kestrow.
//
// Preloaded (LD_PRELOAD), it takes over ioctl for the one descriptor whose
// device is the pseudo-terminal named by KESTROW_DEVICE_PTY: Wine turns
// EscapeCommFunction into TIOCMBIS/TIOCMBIC (or TIOCMGET + TIOCMSET) and
// GetCommModemStatus into TIOCMGET on it. Every other request, and every
// request on another descriptor, goes to the real ioctl.
//
// Behind the lines runs the rotator model of the closed-loop tests, in real
// time: one model millisecond per millisecond of CLOCK_MONOTONIC, caught up at
// every request. RTS and DTR command the motor, CTS carries the square wave
// whose period follows the azimuth.
//
// Environment (numbers in the model's units; an unset or unreadable value
// takes the default):
//   KESTROW_DEVICE_PTY          the pty slave's path (required; without it nothing is taken over)
//   KESTROW_DEVICE_AZIMUTH      start azimuth in degrees (180)
//   KESTROW_DEVICE_SECONDS      nominal seconds per full turn (30)
//   KESTROW_DEVICE_SPEED_ERROR  0.05: turns 5 % faster than nominal (0)
//   KESTROW_DEVICE_START_DELAY  ms from a turn command to motion (50)
//   KESTROW_DEVICE_COAST        ms of motion after the lines go idle (120)
//   KESTROW_DEVICE_T000, _T180, _T360
//                               the calibration whose inverse gives the period (1000, 600, 400)
//   KESTROW_DEVICE_PULSES_OFF   a path: while a file exists there, CTS holds its level
//   KESTROW_DEVICE_JAM          a path: while a file exists there, the rotator stands still
//                               whatever the lines command (the pulses go on at its period);
//                               this file and the one above are looked for at every trace line
//   KESTROW_DEVICE_LINES_FAIL   a path: while a file exists there, every line request fails
//                               with EIO and changes nothing (EscapeCommFunction returns FALSE)
//   KESTROW_DEVICE_LOG          one line per line request:
//                               "<seconds> <SETRTS|CLRRTS|SETDTR|CLRDTR|KEEP> <azimuth> <gap> <reads> <blind>"
//                               (KEEP: a write of both lines that changed neither; gap: the
//                               longest time in ms between two status reads since the last
//                               request; reads: the sampler's status reads so far; blind: the
//                               model milliseconds so far in which no status read fell);
//                               a request refused while the lines fail reads
//                               "<seconds> FAILED <azimuth> <gap> <reads> <blind> <wanted>"
//                               (wanted: what it would have changed, names joined by "+")
//   KESTROW_DEVICE_TRACE        the model over time, appended at every line request and at
//                               most every 50 ms otherwise:
//                               "<seconds> <azimuth> <motion> <reads> <longest gap> <recent gap> <pulses> <jammed>"
//                               (motion: -1, +1 or 0 as the rotator turns; longest gap: the
//                               longest time in ms between two status reads so far; recent
//                               gap: the same since the trace line before; pulses, jammed:
//                               1 or 0 as the model runs from this line on)
//   KESTROW_DEVICE_STATE        the last trace line alone, rewritten atomically
//
// Model time runs in whole milliseconds, one sampler tick each, so the sampler
// has missed (seconds * 1000 - reads) of its ticks over an interval. A timer
// that makes up late ticks misses none, but the ticks it makes up all see
// the same level: the blind milliseconds count what the sampler never saw.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "model/RotatorModel.h"

namespace {

using IoctlFunction = int (*)(int, unsigned long, ...);
using kestrow::LineChange;
using kestrow::testing::RotatorModel;
using kestrow::testing::RotatorModelConfig;

constexpr double kTraceIntervalS = 0.050;

struct Device {
    IoctlFunction realIoctl = nullptr;
    bool known = false;  // KESTROW_DEVICE_PTY named an existing device
    dev_t rdev = 0;
    std::string logPath, tracePath, statePath, pulsesOffPath, jamPath, linesFailPath;

    RotatorModel* model = nullptr;
    bool rts = false, dtr = false;  // released until the program sets them
    double startS = 0;              // the time origin of the model and the logs
    long long stepsDone = 0;        // model milliseconds run so far

    long long reads = 0;  // status reads of the sampler: the line changes' own reads are taken off
    long long lastReadMs = -1;
    long long blindMs = 0;
    double lastReadS = -1;
    double gapSinceRequestMs = 0;
    double longestGapMs = 0;
    double gapSinceTraceMs = 0;
    double lastTraceS = -1;
};

pthread_mutex_t deviceLock = PTHREAD_MUTEX_INITIALIZER;
pthread_once_t setupOnce = PTHREAD_ONCE_INIT;
Device device;

double Now() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

double SinceStart() { return Now() - device.startS; }

double EnvNumber(const char* name, double fallback) {
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0') return fallback;
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    return (end != text && *end == '\0' && std::isfinite(value)) ? value : fallback;
}

std::string EnvText(const char* name) {
    const char* text = std::getenv(name);
    return text == nullptr ? std::string() : std::string(text);
}

void Setup() {
    device.realIoctl = reinterpret_cast<IoctlFunction>(dlsym(RTLD_NEXT, "ioctl"));
    const std::string pty = EnvText("KESTROW_DEVICE_PTY");
    struct stat info {};
    if (!pty.empty() && stat(pty.c_str(), &info) == 0 && S_ISCHR(info.st_mode)) {
        device.known = true;
        device.rdev = info.st_rdev;
    }
    RotatorModelConfig config;
    config.startAzimuth = EnvNumber("KESTROW_DEVICE_AZIMUTH", 180.0);
    const double seconds = EnvNumber("KESTROW_DEVICE_SECONDS", 30.0);
    config.secondsPerTurn = seconds > 0 ? seconds : 30.0;
    config.speedError = EnvNumber("KESTROW_DEVICE_SPEED_ERROR", 0.0);
    config.startDelayMs = int(EnvNumber("KESTROW_DEVICE_START_DELAY", 50));
    config.coastMs = int(EnvNumber("KESTROW_DEVICE_COAST", 120));
    config.t000 = EnvNumber("KESTROW_DEVICE_T000", 1000);
    config.t180 = EnvNumber("KESTROW_DEVICE_T180", 600);
    config.t360 = EnvNumber("KESTROW_DEVICE_T360", 400);
    device.model = new RotatorModel(config);  // lives as long as the process
    device.logPath = EnvText("KESTROW_DEVICE_LOG");
    device.tracePath = EnvText("KESTROW_DEVICE_TRACE");
    device.statePath = EnvText("KESTROW_DEVICE_STATE");
    device.pulsesOffPath = EnvText("KESTROW_DEVICE_PULSES_OFF");
    device.jamPath = EnvText("KESTROW_DEVICE_JAM");
    device.linesFailPath = EnvText("KESTROW_DEVICE_LINES_FAIL");
    device.startS = Now();
}

bool IsDevice(int fd) {
    struct stat info {};
    return device.known && fstat(fd, &info) == 0 && S_ISCHR(info.st_mode) && info.st_rdev == device.rdev;
}

bool FileExists(const std::string& path) { return !path.empty() && access(path.c_str(), F_OK) == 0; }

void AppendLine(const std::string& path, const char* line, int length) {
    if (path.empty() || length <= 0) return;
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd < 0) return;
    if (write(fd, line, size_t(length)) < 0) { /* the test notices a missing line */ }
    close(fd);
}

// Runs the model up to the present, one millisecond at a time.
void Advance() {
    const long long due = (long long)(SinceStart() * 1000.0);
    for (; device.stepsDone < due; ++device.stepsDone) device.model->AdvanceMs();
}

double ModelSeconds() { return double(device.stepsDone) / 1000.0; }

void Trace(bool force) {
    const double now = ModelSeconds();
    if (!force && device.lastTraceS >= 0 && now - device.lastTraceS < kTraceIntervalS) return;
    device.lastTraceS = now;
    // The fault switches are looked at as often as the trace is written, so
    // the first line that shows a switch also tells when it took effect.
    device.model->SetPulses(!FileExists(device.pulsesOffPath));
    device.model->SetJammed(FileExists(device.jamPath));
    char line[200];
    const int length = std::snprintf(line, sizeof line, "%.3f %.4f %d %lld %.1f %.1f %d %d\n", now,
                                     device.model->Azimuth(), device.model->Motion(), device.reads,
                                     device.longestGapMs, device.gapSinceTraceMs, device.model->Pulses() ? 1 : 0,
                                     device.model->Jammed() ? 1 : 0);
    device.gapSinceTraceMs = 0;
    AppendLine(device.tracePath, line, length);
    if (device.statePath.empty()) return;
    const std::string temporary = device.statePath + ".tmp";
    if (FILE* file = std::fopen(temporary.c_str(), "w")) {
        std::fputs(line, file);
        std::fclose(file);
        std::rename(temporary.c_str(), device.statePath.c_str());
    }
}

void LogRequest(const char* name, const std::string& wanted = std::string()) {
    char line[200];
    const int length = std::snprintf(line, sizeof line, "%.3f %s %.4f %.1f %lld %lld%s%s\n", ModelSeconds(), name,
                                     device.model->Azimuth(), device.gapSinceRequestMs, device.reads,
                                     device.blindMs, wanted.empty() ? "" : " ", wanted.c_str());
    AppendLine(device.logPath, line, length);
    device.gapSinceRequestMs = 0;
    Trace(true);
}

void SetLine(bool& line, bool level, LineChange set, LineChange clear, const char* setName, const char* clearName) {
    line = level;
    device.model->ChangeLine(level ? set : clear);
    LogRequest(level ? setName : clearName);
}

void SetRts(bool level) { SetLine(device.rts, level, LineChange::SetRts, LineChange::ClrRts, "SETRTS", "CLRRTS"); }
void SetDtr(bool level) { SetLine(device.dtr, level, LineChange::SetDtr, LineChange::ClrDtr, "SETDTR", "CLRDTR"); }

// The changes a request would make, in the order ChangeLines makes them,
// joined by "+"; KEEP for a word that changes neither line.
std::string WantedChanges(unsigned long request, int bits) {
    const bool rts = (bits & TIOCM_RTS) != 0, dtr = (bits & TIOCM_DTR) != 0;
    std::string wanted;
    const auto add = [&wanted](const char* name) { wanted += (wanted.empty() ? "" : "+") + std::string(name); };
    if (request == TIOCMSET) {
        if (rts && !device.rts) add("SETRTS");
        if (dtr && !device.dtr) add("SETDTR");
        if (!rts && device.rts) add("CLRRTS");
        if (!dtr && device.dtr) add("CLRDTR");
    } else {
        const bool level = request == TIOCMBIS;
        if (rts) add(level ? "SETRTS" : "CLRRTS");
        if (dtr) add(level ? "SETDTR" : "CLRDTR");
    }
    return wanted.empty() ? "KEEP" : wanted;
}

void ChangeLines(unsigned long request, int bits) {
    if (request == TIOCMSET) {
        --device.reads;  // the read half of Wine's read-modify-write, not the sampler's
        // Wine makes every line change a read-modify-write of both lines
        // (TIOCMGET, then TIOCMSET), so a request for a line already at that
        // level arrives as an unchanged word, logged as KEEP. A word that
        // changes both lines is taken setting first, which never drops both.
        const bool newRts = (bits & TIOCM_RTS) != 0, newDtr = (bits & TIOCM_DTR) != 0;
        if (newRts == device.rts && newDtr == device.dtr) LogRequest("KEEP");
        if (newRts && !device.rts) SetRts(true);
        if (newDtr && !device.dtr) SetDtr(true);
        if (!newRts && device.rts) SetRts(false);
        if (!newDtr && device.dtr) SetDtr(false);
        return;
    }
    // TIOCMBIS and TIOCMBIC name the line, so each request is logged as made.
    const bool level = request == TIOCMBIS;
    if (bits & TIOCM_RTS) SetRts(level);
    if (bits & TIOCM_DTR) SetDtr(level);
}

void NoteStatusRead() {
    const double now = SinceStart();
    if (device.lastReadS >= 0) {
        const double gapMs = (now - device.lastReadS) * 1000.0;
        if (gapMs > device.gapSinceRequestMs) device.gapSinceRequestMs = gapMs;
        if (gapMs > device.longestGapMs) device.longestGapMs = gapMs;
        if (gapMs > device.gapSinceTraceMs) device.gapSinceTraceMs = gapMs;
    }
    device.lastReadS = now;
    ++device.reads;
    if (device.lastReadMs >= 0 && device.stepsDone > device.lastReadMs + 1)
        device.blindMs += device.stepsDone - device.lastReadMs - 1;
    device.lastReadMs = device.stepsDone;
}

int DeviceIoctl(unsigned long request, int* bits) {
    pthread_mutex_lock(&deviceLock);
    Advance();
    int result = 0;
    if (request == TIOCMGET) {
        NoteStatusRead();
        *bits = (device.rts ? TIOCM_RTS : 0) | (device.dtr ? TIOCM_DTR : 0) |
                (device.model->Cts() ? TIOCM_CTS : 0) | TIOCM_DSR;
        Trace(false);
    } else if (FileExists(device.linesFailPath)) {
        // Looked for at every request: a failing interface (a dead driver, a
        // pulled adapter) refuses the very next change.
        if (request == TIOCMSET) --device.reads;  // its read half came first, as in ChangeLines
        LogRequest("FAILED", WantedChanges(request, *bits));
        result = -1;
    } else {
        ChangeLines(request, *bits);
    }
    pthread_mutex_unlock(&deviceLock);
    if (result != 0) errno = EIO;  // after the unlock, which may touch errno
    return result;
}

}  // namespace

extern "C" int ioctl(int fd, unsigned long request, ...) noexcept {
    va_list arguments;
    va_start(arguments, request);
    void* argument = va_arg(arguments, void*);
    va_end(arguments);
    pthread_once(&setupOnce, Setup);
    const bool modemRequest = request == TIOCMGET || request == TIOCMBIS || request == TIOCMBIC || request == TIOCMSET;
    if (modemRequest && argument != nullptr && IsDevice(fd)) return DeviceIoctl(request, static_cast<int*>(argument));
    return device.realIoctl(fd, request, argument);
}
