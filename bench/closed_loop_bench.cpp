// The rotator control in closed loop with the rotator interface model: timed
// moves from rest over a grid of starts, targets and model speed errors. Prints
// the final true and displayed errors and the move times, in virtual time.
#include <cmath>
#include <cstdio>

#include "model/ClosedLoop.h"

using kestrow::testing::ClosedLoop;
using kestrow::testing::ClosedLoopConfig;

int main() {
    const struct {
        double start;
        int target;
    } moves[] = {{180, 5},  {180, 30},  {180, 90},  {180, 170}, {180, 190}, {180, 270}, {180, 359},
                 {180, 400}, {180, 440}, {350, 10}, {350, 80},  {420, 30},  {420, 0},   {10, 450}};
    const double speedErrors[] = {-0.10, -0.05, 0.0, 0.05, 0.10};
    std::printf("Closed loop, 55 s per turn, start delay 50 ms, coast 120 ms, calibration 1000/600/400\n");
    std::printf("| start | target | place | speed error | true final error (deg) | displayed - true (deg) | move time (s) | nominal (s) |\n");
    std::printf("|---:|---:|---:|---:|---:|---:|---:|---:|\n");
    double worstTrue[5] = {}, worstShown[5] = {};
    for (const auto& move : moves) {
        const int target = move.target;
        for (int e = 0; e < 5; ++e) {
            ClosedLoopConfig config;
            config.model.speedError = speedErrors[e];
            config.model.startAzimuth = move.start;
            ClosedLoop loop(config);
            loop.Settle();
            const double start = loop.model.Azimuth();
            loop.state.TargetAzimuth = target;
            // The place the planner chose: the target, or target + 360 in the overlap.
            const double place = loop.state.CurrentAzimuth + loop.planner.PlanMove().angle;
            loop.GoTo(target);
            const long long moveMs = loop.RunUntilStopped(200000);
            const double trueError = loop.model.Azimuth() - place;
            loop.Settle();
            const double shownError = loop.state.CurrentAzimuth - loop.model.Azimuth();
            worstTrue[e] = std::fmax(worstTrue[e], std::fabs(trueError));
            worstShown[e] = std::fmax(worstShown[e], std::fabs(shownError));
            std::printf("| %.0f | %d | %.0f | %+.0f %% | %+.2f | %+.2f | %.2f | %.2f |\n", move.start, target, place, speedErrors[e] * 100,
                        trueError, shownError, moveMs / 1000.0, std::fabs(place - start) * 55.0 / 360.0);
        }
    }
    std::printf("\n| speed error | worst true error (deg) | worst displayed - true (deg) |\n|---:|---:|---:|\n");
    for (int e = 0; e < 5; ++e)
        std::printf("| %+.0f %% | %.2f | %.2f |\n", speedErrors[e] * 100, worstTrue[e], worstShown[e]);
    return 0;
}
