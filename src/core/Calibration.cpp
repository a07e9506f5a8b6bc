#include "core/Calibration.h"

#include <cmath>
#include <limits>

#include "core/Rounding.h"

namespace kestrow {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A division that yields NaN instead of dividing by zero.
double Quotient(double numerator, double denominator) {
    return denominator == 0.0 ? kNaN : numerator / denominator;
}

double Map(const RotatorState& s, double frequency) {
    return Quotient((frequency - s.F000) * s.CalGain, 1.0 - frequency * s.CalPole);
}

bool MapsBackTo(const RotatorState& s, double frequency, double azimuth) {
    const double mapped = Map(s, frequency);
    return std::isfinite(mapped) && std::fabs(mapped - azimuth) < 0.5;
}

}  // namespace

void ComputeCalibration(RotatorState& s) {
    s.F000 = Quotient(1.0, s.T000);
    s.F180 = Quotient(1.0, s.T180);
    s.F360 = Quotient(1.0, s.T360);
    // Evenly spaced period values (three equal ones too) have no finite
    // coefficients; in floating point the outcome would depend on rounding
    // (a division by zero, or huge coefficients), so they are refused exactly.
    const std::int64_t spacing = std::int64_t(s.T000) - 2 * std::int64_t(s.T180) + s.T360;
    if (spacing == 0) {
        s.CalGain = kNaN;
        s.CalPole = kNaN;
        return;
    }
    const double f0 = s.F000, f1 = s.F180, f2 = s.F360;
    s.CalGain = Quotient(360.0 * (f2 - f1), f1 * f2 - 2.0 * f0 * f2 + f0 * f1);
    s.CalPole = Quotient(f0 - 2.0 * f1 + f2, 2.0 * f0 * f2 - f0 * f1 - f1 * f2);
}

bool CalibrationUsable(const RotatorState& s) {
    // Looks only at the coefficients: a capture changes a period value but not
    // the calibration in use until the next ComputeCalibration.
    return MapsBackTo(s, s.F000, 0.0) && MapsBackTo(s, s.F180, 180.0) && MapsBackTo(s, s.F360, 360.0);
}

double AzimuthFromFrequency(const RotatorState& s) {
    if (!CalibrationUsable(s)) return kNaN;
    return Map(s, s.PulseFrequency.load());
}

double EstimateAzimuth(const RotatorState& s) {
    if (s.SimulationMode()) return s.SimAzimuth.load();
    const double a = AzimuthFromFrequency(s);
    // Without a positive speed there is no lag to compensate.
    if (s.SecondsPerTurn <= 0) return a;
    const double drive = s.WindowDrive.load() * 0.5 + s.DriveSinceEdge.load();
    return drive * 0.36 / s.SecondsPerTurn + a;
}

std::int32_t RefreshCurrentAzimuth(RotatorState& s) {
    s.CurrentAzimuth = RoundToInt32(EstimateAzimuth(s)).value_or(kUnknownAzimuth);
    return s.CurrentAzimuth;
}

std::string FormatAzimuth(std::int32_t azimuth) {
    if (!AzimuthShowable(azimuth)) return "???";
    const std::int32_t shown = azimuth < 0 ? azimuth + 360 : azimuth > 359 ? azimuth - 360 : azimuth;
    std::string text = std::to_string(shown);
    if (text.size() < 3) text.insert(0, 3 - text.size(), '0');
    return text;
}

void CaptureCalibrationPoint(RotatorState& s, CalibrationPoint point, WindowView& window) {
    const std::int32_t period = s.PeriodValue.load();
    Control label = Control::Label0;
    switch (point) {
        case CalibrationPoint::Deg0: s.T000 = period; label = Control::Label0; break;
        case CalibrationPoint::Deg180: s.T180 = period; label = Control::Label180; break;
        case CalibrationPoint::Deg360: s.T360 = period; label = Control::Label360; break;
    }
    window.SetCaption(label, std::to_string(period));
}

}  // namespace kestrow
