// Fuzz target: KESTROW.ini as read, with any sections, keys and values, then
// the calibration and the azimuth estimate on what was loaded. Checks that
// each value is the file's readable number or its default, that ROUND is
// positive, that a load saves and reloads unchanged, and that no estimate
// turns into an integer azimuth other than its rounding or "unknown".
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/Calibration.h"
#include "core/RotatorState.h"
#include "fakes/FakeSerialPort.h"
#include "fakes/MemoryProfile.h"
#include "settings/ParseInteger.h"
#include "settings/Settings.h"

namespace {

using namespace kestrow;

void Require(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "settings fuzz: %s\n", what);
    std::abort();
}

struct Key {
    const char* section;
    const char* key;
    std::int32_t defaultValue;
    std::int32_t RotatorState::*field;
};

constexpr std::int32_t kDefaultSecondsPerTurn = 55;
// Enough for every value CheckEstimate takes.
constexpr std::size_t kProbeBytes = 32;

// The keys the program reads, with the defaults it documents.
const Key kKeys[] = {
    {"CALIBRATION", "T000", 1000, &RotatorState::T000},
    {"CALIBRATION", "T180", 600, &RotatorState::T180},
    {"CALIBRATION", "T360", 400, &RotatorState::T360},
    {"CALIBRATION", "ROUND", kDefaultSecondsPerTurn, &RotatorState::SecondsPerTurn},
    {"PORTS", "EMULATOR", 2, &RotatorState::EmulatorPortNumber},
    {"PORTS", "ROTATOR", 4, &RotatorState::RotatorPortNumber},
    {"POSITION", "LEFT", 300, &RotatorState::WindowLeft},
    {"POSITION", "TOP", 200, &RotatorState::WindowTop},
};

// "[SECTION]" lines and "KEY=value" lines; a key's first line counts, as for
// GetPrivateProfileString. Values keep every byte up to the end of the line.
void ReadIni(const std::string& text, testing::MemoryProfile& profile) {
    std::string section;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            section = line.substr(1, line.size() - 2);
        } else if (const std::size_t equals = line.find('='); equals != std::string::npos) {
            profile.entries.push_back({section, line.substr(0, equals), line.substr(equals + 1)});
        }
    }
}

std::int32_t Expected(testing::MemoryProfile& profile, const Key& k) {
    const ParsedInteger parsed = ParseInteger(profile.Read("", k.section, k.key));
    return parsed.accepted ? parsed.value : k.defaultValue;
}

bool ThreeDigits(const std::string& text) {
    if (text.size() != 3) return false;
    for (const char c : text)
        if (c < '0' || c > '9') return false;
    return std::stoi(text) <= 359;
}

// One estimate, at a pulse frequency and lag drive as the sampler leaves them.
void CheckEstimate(RotatorState& s, FuzzedDataProvider& input) {
    const std::uint8_t mode = input.ConsumeIntegral<std::uint8_t>();
    const std::uint32_t periodTenths = input.ConsumeIntegral<std::uint32_t>();
    const bool noDrive = (mode & 0x08) != 0;
    s.WindowDrive.store(noDrive ? 0 : input.ConsumeIntegral<std::int32_t>());
    s.DriveSinceEdge.store(noDrive ? 0 : input.ConsumeIntegral<std::int32_t>());
    s.SimAzimuth.store(input.ConsumeFloatingPoint<double>());

    // The calibration points themselves, no average yet, or one average period.
    const double points[] = {s.F000, s.F180, s.F360};
    const int point = (mode >> 4) % 5;
    if (point < 3) s.PulseFrequency.store(points[point]);
    else if (point == 3) s.PulseFrequency.store(0.0);
    else s.PulseFrequency.store(1.0 / (periodTenths == 0 ? 1.0 : double(periodTenths)));

    const std::int32_t azimuth = RefreshCurrentAzimuth(s);
    Require(azimuth == s.CurrentAzimuth, "the returned azimuth is not the stored one");
    const double estimate = EstimateAzimuth(s);
    if (!std::isfinite(estimate) || estimate <= -2147483648.5 || estimate >= 2147483647.5)
        Require(!AzimuthKnown(azimuth), "an estimate without an integer value gave an azimuth");
    if (std::isfinite(estimate) && std::fabs(estimate) <= 2147483647.0)
        Require(AzimuthKnown(azimuth), "an estimate within 32 bits gave no azimuth");
    if (AzimuthKnown(azimuth))
        Require(std::fabs(estimate - azimuth) <= 0.5, "the azimuth is not the estimate rounded");
    if (!s.SimulationMode() && !CalibrationUsable(s))
        Require(!AzimuthKnown(azimuth), "an unusable calibration gave an azimuth");
    if (!s.SimulationMode() && CalibrationUsable(s) && noDrive && point < 3)
        Require(azimuth == 180 * point, "a calibration point does not show its own azimuth");

    const std::string shown = FormatAzimuth(azimuth);
    if (azimuth < -10 || azimuth > 460) Require(shown == "???", "an azimuth out of reach is shown");
    else Require(ThreeDigits(shown), "a shown azimuth is not three digits within 0..359");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The probe of the estimate comes from the input's last bytes, the file from the rest.
    const std::size_t probeBytes = std::min<std::size_t>(size, kProbeBytes);
    FuzzedDataProvider probe(data + size - probeBytes, probeBytes);
    const std::string text(reinterpret_cast<const char*>(data), size - probeBytes);

    testing::MemoryProfile profile;
    ReadIni(text, profile);

    RotatorState s;
    s.ProgramDir = "C:\\Kestrow";
    LoadSettings(profile, s);

    Require(profile.writes.empty(), "loading wrote to the file");
    for (const std::string& path : profile.paths)
        Require(path == "C:\\Kestrow\\KESTROW.ini", "a key was read from another file");
    Require(s.SecondsPerTurn > 0, "seconds per turn of 0 or below");
    for (const Key& k : kKeys) {
        std::int32_t expected = Expected(profile, k);
        if (k.field == &RotatorState::SecondsPerTurn && expected <= 0) expected = kDefaultSecondsPerTurn;
        Require(s.*k.field == expected, "a value is neither the file's number nor its default");
    }

    // What was loaded saves and reloads unchanged.
    testing::MemoryProfile saved;
    SaveSettings(saved, s, true);
    RotatorState reloaded;
    reloaded.ProgramDir = s.ProgramDir;
    LoadSettings(saved, reloaded);
    for (const Key& k : kKeys) Require(reloaded.*k.field == s.*k.field, "a saved value reloads otherwise");

    ComputeCalibration(s);
    std::vector<std::string> portLog;
    if (probe.ConsumeBool()) {
        auto script = std::make_shared<testing::FakePortScript>();
        s.RotatorPort = std::make_unique<testing::FakeSerialPort>("COM4", portLog, script);
    }
    CheckEstimate(s, probe);
    return 0;
}
