// The [NETWORK] section of KESTROW.ini: where the network link listens and the
// park azimuth of its "K". Read at start-up and at Apply, never written.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "settings/ProfileStore.h"

namespace kestrow {

constexpr std::int32_t kDefaultNetworkPort = 4533;

struct NetworkSettings {
    std::int32_t port = kDefaultNetworkPort;  // 0: the link is off
    std::array<std::uint8_t, 4> address{127, 0, 0, 1};
    std::optional<std::int32_t> park;  // none: "K" is not available
    // Why the link stays off although the file asks for it; empty when it does not.
    std::string problem;

    bool LinkWanted() const { return port != 0 && problem.empty(); }
    std::string AddressText() const;
    bool operator==(const NetworkSettings&) const = default;
};

// A dotted IPv4 address of four decimal parts 0..255.
std::optional<std::array<std::uint8_t, 4>> ParseIpv4(std::string_view text);

// A missing key gives its default; a port that is no number or outside
// 0..65535, or an address that does not parse, turns the link off and names
// the key in problem; a park azimuth outside 0..450 or unreadable is none.
NetworkSettings LoadNetworkSettings(ProfileStore& store, const std::string& programDir);

}  // namespace kestrow
