// Timer probe for the timer benchmark: runs a 1 ms multimedia timer for a
// number of seconds and prints how regularly it ticked and how much processor
// time the process used meanwhile, as one line of name=value figures.
//   timer_probe bare [seconds]     a raw timeSetEvent with a callback that only stamps the tick
//   timer_probe real [seconds]     the program's own sampler stack at rest, in simulation
//   timer_probe turning [seconds]  the same with the simulated rotator turning clockwise
#include <windows.h>
#include <mmsystem.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "win32/ClockWin32.h"
#include "win32/SamplerTimerWin32.h"
#include "core/Motor.h"
#include "core/RotatorState.h"
#include "core/Sampler.h"
#include "timerbench/QuietPlatform.h"
#include "timerbench/TickLog.h"

using namespace kestrow;
using namespace kestrow::timerbench;

namespace {

constexpr int kDefaultSeconds = 10;
constexpr int kMaxSeconds = 3600;
// Room for twice the nominal rate, so a timer that catches up in bursts still gets stamped.
constexpr std::size_t kStampsPerSecond = 2000;
// timeKillEvent does not wait for a callback that is running; this outlasts one.
constexpr DWORD kLateCallbackMs = 50;

TickLog* bareLog = nullptr;

void CALLBACK BareTick(UINT, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR) { bareLog->Record(); }

struct Snapshot {
    std::int64_t counter;
    std::int64_t cpu100ns;  // kernel + user time of the whole process
};

std::int64_t FileTimeValue(const FILETIME& time) {
    return (static_cast<std::int64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

Snapshot TakeSnapshot() {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    FILETIME created, exited, kernel, user;
    Snapshot snapshot{now.QuadPart, -1};
    if (GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user))
        snapshot.cpu100ns = FileTimeValue(kernel) + FileTimeValue(user);
    return snapshot;
}

// The figures of a run are taken just before the timer starts and just after it stops.
struct Run {
    bool started = false;
    Snapshot start{};
    Snapshot end{};
    std::size_t ticks = 0;
    double simDegrees = 0.0;
};

Run RunBare(TickLog& log, int seconds) {
    Run run;
    bareLog = &log;
    run.start = TakeSnapshot();
    const UINT id = timeSetEvent(1, 0, BareTick, 0, TIME_PERIODIC);
    if (id == 0) return run;
    Sleep(static_cast<DWORD>(seconds) * 1000);
    timeKillEvent(id);
    run.end = TakeSnapshot();
    run.ticks = log.Count();
    Sleep(kLateCallbackMs);
    run.started = true;
    return run;
}

// The stack as the program builds it: one state record, the motor and the
// sampler over it, and the sampler timer calling SampleTick every millisecond.
Run RunSampler(TickLog& log, int seconds, bool turning) {
    Run run;
    RotatorState state;
    state.SamplerRunning = true;
    NoPortOpener opener;
    QuietWindow window;
    win32::Win32Clock clock;
    Motor motor(state, opener, clock, window);
    Sampler sampler(state, motor, clock);
    if (turning) motor.RotateRight();
    const double startAzimuth = state.SimAzimuth.load();

    win32::Win32SamplerTimer timer;
    run.start = TakeSnapshot();
    if (!timer.Start([&log, &sampler] {
            log.Record();
            sampler.SampleTick();
        }))
        return run;
    Sleep(static_cast<DWORD>(seconds) * 1000);
    timer.Stop();  // returns when no tick runs any more
    run.end = TakeSnapshot();
    run.ticks = log.Count();
    motor.HaltMotor();
    run.simDegrees = state.SimAzimuth.load() - startAzimuth;
    run.started = true;
    return run;
}

int Usage() {
    std::fprintf(stderr, "usage: timer_probe bare|real|turning [seconds 1..%d]\n", kMaxSeconds);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) return Usage();
    const char* mode = argv[1];
    const bool bare = std::strcmp(mode, "bare") == 0;
    const bool real = std::strcmp(mode, "real") == 0;
    const bool turning = std::strcmp(mode, "turning") == 0;
    if (!bare && !real && !turning) return Usage();
    int seconds = kDefaultSeconds;
    if (argc == 3) {
        char* end = nullptr;
        const long given = std::strtol(argv[2], &end, 10);
        if (end == argv[2] || *end != '\0' || given < 1 || given > kMaxSeconds) return Usage();
        seconds = static_cast<int>(given);
    }

    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    TickLog log(static_cast<std::size_t>(seconds) * kStampsPerSecond);
    const Run run = bare ? RunBare(log, seconds) : RunSampler(log, seconds, turning);
    if (!run.started) {
        std::fprintf(stderr, "timer_probe: timeSetEvent failed\n");
        return 1;
    }

    const double wallSeconds = static_cast<double>(run.end.counter - run.start.counter) / frequency.QuadPart;
    const double msPerCount = 1000.0 / frequency.QuadPart;
    const auto gaps = log.SortedGaps();
    const std::size_t ticks = run.ticks;
    // Of one processor; -1 when GetProcessTimes failed.
    const double cpuPercent = run.start.cpu100ns < 0 || run.end.cpu100ns < 0
                                  ? -1.0
                                  : (run.end.cpu100ns - run.start.cpu100ns) / 1e7 / wallSeconds * 100.0;
    std::printf("mode=%s wall_s=%.3f ticks=%zu ticks_per_s=%.1f max_gap_ms=%.3f p99_gap_ms=%.3f cpu_percent=%.2f",
                mode, wallSeconds, ticks, ticks / wallSeconds, gaps.empty() ? 0.0 : gaps.back() * msPerCount,
                Percentile99(gaps) * msPerCount, cpuPercent);
    if (turning) std::printf(" sim_degrees=%.2f", run.simDegrees);
    std::printf("\n");
    return 0;
}
