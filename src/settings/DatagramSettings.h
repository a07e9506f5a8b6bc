// The [N1MM] and [PSTROTATOR] sections of KESTROW.ini: where the UDP logger
// links listen, the name N1MM knows this rotor by and where its status
// datagrams go. Read at start-up and at Apply, never written.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "settings/NetworkSettings.h"
#include "settings/ProfileStore.h"

namespace kestrow {

// N1MM Logger+'s own defaults (its rotor port and the port it learns headings on).
constexpr std::int32_t kDefaultN1mmPort = 12040;
constexpr std::int32_t kDefaultN1mmStatusPort = 13010;
constexpr std::int32_t kDefaultPstRotatorPort = 12000;
constexpr const char* kDefaultRotorName = "Kestrow";
// PstRotator's replies go to the listening port + 1, which must be a port too.
constexpr std::int32_t kMaxPstRotatorPort = kMaxPort - 1;

struct N1mmSettings {
    // PORT (0: off) and ADDRESS; a bad STATUSPORT or STATUSADDRESS turns the
    // link off as well, with the key named in its problem.
    ListenSettings listen;
    std::string rotorName = kDefaultRotorName;  // NAME
    std::array<std::uint8_t, 4> statusAddress{127, 0, 0, 1};  // STATUSADDRESS
    std::int32_t statusPort = kDefaultN1mmStatusPort;         // STATUSPORT; 0: no status datagrams
    bool operator==(const N1mmSettings&) const = default;
};

// Missing keys give the defaults, so both links are on, on 127.0.0.1 only; a
// NAME of blanks gives the default name.
N1mmSettings LoadN1mmSettings(ProfileStore& store, const std::string& programDir);
ListenSettings LoadPstRotatorSettings(ProfileStore& store, const std::string& programDir);

}  // namespace kestrow
