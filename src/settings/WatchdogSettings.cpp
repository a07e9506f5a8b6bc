#include "settings/WatchdogSettings.h"

#include "settings/ParseInteger.h"
#include "settings/Settings.h"

namespace kestrow {
namespace {

constexpr const char* kSection = "WATCHDOG";

std::int32_t ReadInRange(ProfileStore& store, const std::string& path, const char* key, std::int32_t max,
                         std::int32_t fallback) {
    const ParsedInteger parsed = ParseInteger(store.Read(path, kSection, key));
    return parsed.accepted && parsed.value >= 0 && parsed.value <= max ? parsed.value : fallback;
}

}  // namespace

WatchdogSettings LoadWatchdogSettings(ProfileStore& store, const std::string& programDir) {
    const std::string path = SettingsPath(programDir);
    const WatchdogSettings defaults;
    WatchdogSettings settings;
    settings.stallDegrees = ReadInRange(store, path, "STALL", kMaxStallDegrees, defaults.stallDegrees);
    settings.timeoutMarginSeconds =
        ReadInRange(store, path, "TIMEOUT", kMaxTimeoutMarginSeconds, defaults.timeoutMarginSeconds);
    return settings;
}

}  // namespace kestrow
