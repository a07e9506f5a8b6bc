#include "settings/Settings.h"

#include "settings/ParseInteger.h"

namespace kestrow {
namespace {

constexpr std::int32_t kDefaultSecondsPerTurn = 55;

struct SettingsKey {
    const char* section;
    const char* key;
    std::int32_t defaultValue;
    std::int32_t RotatorState::*field;
    bool positionKey;
};

// In the order in which they are read and written.
const SettingsKey kKeys[] = {
    {"CALIBRATION", "T000", 1000, &RotatorState::T000, false},
    {"CALIBRATION", "T180", 600, &RotatorState::T180, false},
    {"CALIBRATION", "T360", 400, &RotatorState::T360, false},
    {"CALIBRATION", "ROUND", kDefaultSecondsPerTurn, &RotatorState::SecondsPerTurn, false},
    {"PORTS", "EMULATOR", 2, &RotatorState::EmulatorPortNumber, false},
    {"PORTS", "ROTATOR", 4, &RotatorState::RotatorPortNumber, false},
    {"POSITION", "LEFT", 300, &RotatorState::WindowLeft, true},
    {"POSITION", "TOP", 200, &RotatorState::WindowTop, true},
};

}  // namespace

std::string SettingsPath(const std::string& programDir) { return programDir + "\\KESTROW.ini"; }

void LoadSettings(ProfileStore& store, RotatorState& state) {
    const std::string path = SettingsPath(state.ProgramDir);
    for (const SettingsKey& k : kKeys) {
        const ParsedInteger parsed = ParseInteger(store.Read(path, k.section, k.key));
        state.*k.field = parsed.accepted ? parsed.value : k.defaultValue;
    }
    // Seconds per turn divide in the simulation, the planner and the lag
    // compensation: a value of 0 or below is refused like an unreadable one.
    if (state.SecondsPerTurn <= 0) state.SecondsPerTurn = kDefaultSecondsPerTurn;
}

void SaveSettings(ProfileStore& store, const RotatorState& state, bool full) {
    const std::string path = SettingsPath(state.ProgramDir);
    for (const SettingsKey& k : kKeys) {
        if (!full && !k.positionKey) continue;
        if (!store.Write(path, k.section, k.key, std::to_string(state.*k.field))) throw SettingsWriteError(path);
    }
}

}  // namespace kestrow
