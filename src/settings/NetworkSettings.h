// The [NETWORK] section of KESTROW.ini: where the network link listens and the
// park azimuth of its "K"; and the reading of a port and an address, which
// the UDP links' sections share. Read at start-up and at Apply, never written.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "settings/ProfileStore.h"

namespace kestrow {

constexpr std::int32_t kDefaultNetworkPort = 4533;
constexpr std::int32_t kMaxPort = 65535;

// Where a link listens.
struct ListenSettings {
    std::int32_t port = 0;  // 0: the link is off
    std::array<std::uint8_t, 4> address{127, 0, 0, 1};
    // Why the link stays off although the file asks for it; empty when it does not.
    std::string problem;

    bool LinkWanted() const { return port != 0 && problem.empty(); }
    std::string AddressText() const;
    bool operator==(const ListenSettings&) const = default;
};

struct NetworkSettings : ListenSettings {
    std::optional<std::int32_t> park;  // none: "K" is not available
    bool operator==(const NetworkSettings&) const = default;
};

// A dotted IPv4 address of four decimal parts 0..255.
std::optional<std::array<std::uint8_t, 4>> ParseIpv4(std::string_view text);
std::string Ipv4Text(const std::array<std::uint8_t, 4>& address);

// A port key, 0..maxPort (0 meaning zeroMeans, "no link"): a missing key
// leaves port as it is; a value that is no number or out of range leaves it
// too and, unless problem says something already, names the key there.
void ReadPortKey(ProfileStore& store, const std::string& path, std::string_view section, std::string_view key,
                 std::int32_t maxPort, std::string_view zeroMeans, std::int32_t& port, std::string& problem);
// An address key, the same way.
void ReadAddressKey(ProfileStore& store, const std::string& path, std::string_view section, std::string_view key,
                    std::array<std::uint8_t, 4>& address, std::string& problem);

// PORT and ADDRESS of a link's section (defaults defaultPort and 127.0.0.1);
// with PORT 0 the link is off and its address does not matter.
ListenSettings LoadListenSettings(ProfileStore& store, const std::string& path, std::string_view section,
                                  std::int32_t defaultPort, std::int32_t maxPort = kMaxPort);

// A missing key gives its default; a port that is no number or outside
// 0..65535, or an address that does not parse, turns the link off and names
// the key in problem; a park azimuth outside 0..450 or unreadable is none.
NetworkSettings LoadNetworkSettings(ProfileStore& store, const std::string& programDir);

}  // namespace kestrow
