// The [WATCHDOG] section of KESTROW.ini: the stall check and the operation
// time-out. Read at start-up and at Apply, never written.
#pragma once

#include <string>

#include "core/Watchdog.h"
#include "settings/ProfileStore.h"

namespace kestrow {

constexpr std::int32_t kMaxStallDegrees = 90;
constexpr std::int32_t kMaxTimeoutMarginSeconds = 3600;

// STALL: degrees 0..90 (0 turns the stall check off); TIMEOUT: seconds
// 0..3600 added to the slowest whole travel (0 turns the time-out off). A
// missing, unreadable or out-of-range value gives the default.
WatchdogSettings LoadWatchdogSettings(ProfileStore& store, const std::string& programDir);

}  // namespace kestrow
