// A satellite pass tracked the way gpredict drives rotctld, over the network
// link's interpreter and session, against the closed-loop rotator model in
// virtual time. Prints motor starts, reversals, short runs and rests, and the
// pointing error of the true azimuth against the pass.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "links/RotctlProtocol.h"
#include "model/ClosedLoop.h"

using kestrow::RotctlInterpreter;
using kestrow::RotctlSession;
using kestrow::testing::ClosedLoop;
using kestrow::testing::ClosedLoopConfig;

namespace {

constexpr long long kPassMs = 600'000;
// gpredict's loop, its default threshold and the pause between its "P" and "p".
constexpr long long kClientLoopMs = 800;
constexpr long long kClientPauseMs = 100;
constexpr double kThresholdDeg = 5.0;
// How far ahead of the satellite each new target is taken.
constexpr double kLookAheadS = 2.0;
// A run or a rest shorter than this wears relays and gears for no gain.
constexpr long long kShortMs = 1000;

// Azimuth along the pass: an arctangent in time, fastest at closest approach
// as over a station, steeper for a pass closer to overhead.
struct Pass {
    const char* name;
    double startDeg;
    double sweepDeg;
    double steepness;
};

double Fold(double azimuth) {
    const double folded = std::fmod(azimuth, 360.0);
    return folded < 0.0 ? folded + 360.0 : folded;
}

double PassAzimuth(const Pass& pass, double seconds) {
    const double x = 2.0 * std::clamp(seconds * 1000.0 / double(kPassMs), 0.0, 1.0) - 1.0;
    const double shape = std::atan(pass.steepness * x) / std::atan(pass.steepness);
    return Fold(pass.startDeg + pass.sweepDeg * (shape + 1.0) / 2.0);
}

// At closest approach, in the middle of the pass.
double PeakRateDegPerS(const Pass& pass) {
    return pass.sweepDeg * pass.steepness / (std::atan(pass.steepness) * double(kPassMs) / 1000.0);
}

double PassElevation(double seconds) {
    return 60.0 * std::sin(3.14159265358979 * std::clamp(seconds * 1000.0 / double(kPassMs), 0.0, 1.0));
}

double AngleBetween(double a, double b) { return std::fabs(std::fmod(a - b + 540.0, 360.0) - 180.0); }

struct Figures {
    int setPos = 0, refused = 0;
    int starts = 0, reversals = 0, shortRuns = 0, shortRests = 0;
    int watchdogHalts = 0;
    double lowestDeg = 1e9, highestDeg = -1e9;  // of the true azimuth, unfolded
    std::vector<double> errors;
};

// The motor lines as the model reads them, every millisecond, and the
// pointing error every 100 ms of the pass.
class Observer {
public:
    Observer(ClosedLoop& loop, const Pass& pass, Figures& figures)
        : loop_(loop), pass_(pass), f_(figures), passStartMs_(loop.nowMs) {}

    void Observe() {
        const int command = loop_.model.Command();
        const long long now = loop_.nowMs;
        if (command != command_ && command_ != 0) {
            if (now - startMs_ < kShortMs) ++f_.shortRuns;
            lastDirection_ = command_;
            stopMs_ = now;
        }
        if (command != command_ && command != 0) {
            ++f_.starts;
            if (lastDirection_ != 0 && command != lastDirection_) ++f_.reversals;
            if (stopMs_ >= 0 && now - stopMs_ < kShortMs) ++f_.shortRests;
            startMs_ = now;
        }
        command_ = command;
        f_.lowestDeg = std::min(f_.lowestDeg, loop_.model.Azimuth());
        f_.highestDeg = std::max(f_.highestDeg, loop_.model.Azimuth());
        if ((now - passStartMs_) % 100 == 0 && now - passStartMs_ <= kPassMs && now != sampledMs_) {
            sampledMs_ = now;
            f_.errors.push_back(AngleBetween(Fold(loop_.model.Azimuth()), PassAzimuth(pass_, Seconds())));
        }
        if (loop_.watchdog.Fault() != kestrow::MotionFault::None && !faulted_) ++f_.watchdogHalts;
        faulted_ = loop_.watchdog.Fault() != kestrow::MotionFault::None;
    }
    double Seconds() const { return double(loop_.nowMs - passStartMs_) / 1000.0; }
    bool PassOver() const { return loop_.nowMs - passStartMs_ >= kPassMs; }

private:
    ClosedLoop& loop_;
    const Pass& pass_;
    Figures& f_;
    long long passStartMs_;
    int command_ = 0;
    int lastDirection_ = 0;
    long long startMs_ = 0, stopMs_ = -1, sampledMs_ = -1;
    bool faulted_ = false;
};

Figures Track(const Pass& pass, double speedError) {
    ClosedLoopConfig config;
    config.model.speedError = speedError;
    config.model.startAzimuth = pass.startDeg;
    ClosedLoop loop(config);
    loop.Settle();  // waiting at the pass's first azimuth
    RotctlInterpreter interpreter(loop.state, loop.window, loop.planner, "Kestrow tracking bench");
    RotctlSession session(interpreter);

    Figures figures;
    Observer observer(loop, pass, figures);
    observer.Observe();
    const auto advance = [&](long long ms) {
        for (long long i = 0; i < ms; ++i) {
            loop.RunMs(1);
            observer.Observe();
        }
    };
    const auto send = [&](const std::string& line) {
        std::string reply;
        session.Receive(line, reply);
        observer.Observe();
        return reply;
    };

    bool known = false;  // the first loop only asks
    double reported = 0.0;
    while (!observer.PassOver()) {
        const long long loopStart = loop.nowMs;
        const double seconds = observer.Seconds();
        const double target = PassAzimuth(pass, seconds + kLookAheadS);
        if (known && std::fabs(Fold(reported) - target) > kThresholdDeg) {
            char line[64];
            std::snprintf(line, sizeof line, "P %.2f %.2f\n", target, PassElevation(seconds + kLookAheadS));
            ++figures.setPos;
            if (send(line) != "RPRT 0\n") ++figures.refused;
        }
        advance(kClientPauseMs);
        const std::string position = send("p\n");
        known = position.rfind("RPRT", 0) != 0;
        if (known) reported = std::atof(position.c_str());
        advance(std::max(1LL, loopStart + kClientLoopMs - loop.nowMs));
    }
    return figures;
}

double Percentile(std::vector<double> values, double share) {
    std::sort(values.begin(), values.end());
    const std::size_t rank = std::size_t(std::ceil(share * double(values.size())));
    return values[std::clamp<std::size_t>(rank, 1, values.size()) - 1];
}

}  // namespace

int main() {
    const Pass passes[] = {{"150 via south and west to 40", 150.0, 250.0, 9.0},
                           {"290 across north to 70", 290.0, 140.0, 26.0}};
    const double speedErrors[] = {-0.05, 0.0, 0.05};
    std::printf("Tracking a 10 min pass, gpredict's loop (%.1f s, threshold %.0f deg, look-ahead %.0f s),\n",
                kClientLoopMs / 1000.0, kThresholdDeg, kLookAheadS);
    std::printf("rotator model 55 s per turn, start delay 50 ms, coast 120 ms; error: true azimuth folded vs the pass\n\n");
    std::printf("| pass | speed error | P sent | motor starts | reversals | runs < 1 s | rests < 1 s | error median | 95 %% | largest | true azimuth |\n");
    std::printf("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
    int refused = 0, watchdogHalts = 0;
    for (const Pass& pass : passes) {
        for (const double speedError : speedErrors) {
            const Figures f = Track(pass, speedError);
            refused += f.refused;
            watchdogHalts += f.watchdogHalts;
            std::printf("| %s, up to %.1f deg/s | %+.0f %% | %d | %d | %d | %d | %d | %.2f | %.2f | %.2f | %.0f..%.0f |\n",
                        pass.name, PeakRateDegPerS(pass), speedError * 100, f.setPos, f.starts, f.reversals, f.shortRuns, f.shortRests,
                        Percentile(f.errors, 0.5), Percentile(f.errors, 0.95), Percentile(f.errors, 1.0),
                        f.lowestDeg, f.highestDeg);
        }
    }
    std::printf("\nP refused (not RPRT 0): %d; watchdog halts: %d\n", refused, watchdogHalts);
    return 0;
}
