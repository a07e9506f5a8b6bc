// KESTROW.ini beside the program: its keys, defaults, and the load and save.
#pragma once

#include <stdexcept>
#include <string>

#include "core/RotatorState.h"
#include "settings/ProfileStore.h"

namespace kestrow {

// Raised when a key cannot be written; the message is "Unable to write to "
// followed by the file's path.
class SettingsWriteError : public std::runtime_error {
public:
    explicit SettingsWriteError(const std::string& path) : std::runtime_error("Unable to write to " + path) {}
};

std::string SettingsPath(const std::string& programDir);

void LoadSettings(ProfileStore& store, RotatorState& state);
// full = true writes all eight keys, false only the window position. Stops at
// the first key that cannot be written and throws SettingsWriteError.
void SaveSettings(ProfileStore& store, const RotatorState& state, bool full);

}  // namespace kestrow
