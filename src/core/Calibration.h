// Three-point calibration: pulse frequency to azimuth, the lag compensation,
// the display text of an azimuth and the capture of a calibration point.
#pragma once

#include <cstdint>
#include <limits>
#include <string>

#include "core/RotatorState.h"
#include "core/WindowView.h"

namespace kestrow {

enum class CalibrationPoint { Deg0, Deg180, Deg360 };

// CurrentAzimuth when the estimate is unusable: no finite number, or beyond
// 32 bits. FormatAzimuth shows it as "???" and the planner does not act on it.
constexpr std::int32_t kUnknownAzimuth = std::numeric_limits<std::int32_t>::min();
constexpr bool AzimuthKnown(std::int32_t azimuth) { return azimuth != kUnknownAzimuth; }
// Whether the display shows the azimuth as a number (FormatAzimuth). Only such
// an azimuth is acted on or reported to a host.
constexpr bool AzimuthShowable(std::int32_t azimuth) { return azimuth >= -10 && azimuth <= 460; }

// Refuses period values without a finite map (0, evenly spaced, equal) by
// storing NaN coefficients; every estimate is then unusable until the next run.
void ComputeCalibration(RotatorState& s);
// False when the coefficients of the last ComputeCalibration do not map the
// three calibration frequencies back to 0, 180 and 360.
bool CalibrationUsable(const RotatorState& s);
// NaN for an unusable calibration and at the pole.
double AzimuthFromFrequency(const RotatorState& s);
double EstimateAzimuth(const RotatorState& s);
// CurrentAzimuth := EstimateAzimuth rounded, halves to even, or kUnknownAzimuth
// when that is no finite number within 32 bits; returns it.
std::int32_t RefreshCurrentAzimuth(RotatorState& s);
// "???" outside -10..460, else brought once into 0..359, zero-filled to three.
std::string FormatAzimuth(std::int32_t azimuth);
void CaptureCalibrationPoint(RotatorState& s, CalibrationPoint point, WindowView& window);

}  // namespace kestrow
