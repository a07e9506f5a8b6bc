// Three-point calibration: pulse frequency to azimuth, the lag compensation,
// the display text of an azimuth and the capture of a calibration point.
#pragma once

#include <cstdint>
#include <string>

#include "core/RotatorState.h"
#include "core/WindowView.h"

namespace kestrow {

enum class CalibrationPoint { Deg0, Deg180, Deg360 };

void ComputeCalibration(RotatorState& s);
double AzimuthFromFrequency(const RotatorState& s);
double EstimateAzimuth(const RotatorState& s);
// CurrentAzimuth := EstimateAzimuth rounded, halves to even; returns it.
std::int32_t RefreshCurrentAzimuth(RotatorState& s);
// "???" outside -10..460, else brought once into 0..359, zero-filled to three.
std::string FormatAzimuth(std::int32_t azimuth);
void CaptureCalibrationPoint(RotatorState& s, CalibrationPoint point, WindowView& window);

}  // namespace kestrow
