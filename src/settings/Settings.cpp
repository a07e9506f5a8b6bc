#include "settings/Settings.h"

#include "settings/ParseInteger.h"

namespace kestrow {
namespace {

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
    {"CALIBRATION", "ROUND", 55, &RotatorState::SecondsPerTurn, false},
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
}

void SaveSettings(ProfileStore& store, const RotatorState& state, bool full) {
    const std::string path = SettingsPath(state.ProgramDir);
    for (const SettingsKey& k : kKeys) {
        if (!full && !k.positionKey) continue;
        if (!store.Write(path, k.section, k.key, std::to_string(state.*k.field))) throw SettingsWriteError(path);
    }
}

}  // namespace kestrow
