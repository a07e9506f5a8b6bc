#include "settings/NetworkSettings.h"

#include "settings/ParseInteger.h"
#include "settings/Settings.h"

namespace kestrow {
namespace {

constexpr const char* kSection = "NETWORK";
constexpr std::int32_t kMaxPort = 65535;
constexpr std::int32_t kMaxPark = 450;

}  // namespace

std::string NetworkSettings::AddressText() const {
    return std::to_string(address[0]) + "." + std::to_string(address[1]) + "." + std::to_string(address[2]) + "." +
           std::to_string(address[3]);
}

std::optional<std::array<std::uint8_t, 4>> ParseIpv4(std::string_view text) {
    std::array<std::uint8_t, 4> parts{};
    std::size_t i = 0;
    for (std::size_t part = 0; part < parts.size(); ++part) {
        if (part > 0) {
            if (i >= text.size() || text[i] != '.') return std::nullopt;
            ++i;
        }
        int value = 0;
        std::size_t digits = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9' && digits < 3) {
            value = value * 10 + (text[i++] - '0');
            ++digits;
        }
        if (digits == 0 || value > 255) return std::nullopt;
        parts[part] = std::uint8_t(value);
    }
    if (i != text.size()) return std::nullopt;
    return parts;
}

NetworkSettings LoadNetworkSettings(ProfileStore& store, const std::string& programDir) {
    const std::string path = SettingsPath(programDir);
    NetworkSettings settings;

    const std::string portText = store.Read(path, kSection, "PORT");
    if (!portText.empty()) {
        const ParsedInteger port = ParseInteger(portText);
        if (port.accepted && port.value >= 0 && port.value <= kMaxPort)
            settings.port = port.value;
        else
            settings.problem = "[NETWORK] PORT=" + portText + " is no port number (1..65535, or 0 for no link)";
    }

    const std::string addressText = store.Read(path, kSection, "ADDRESS");
    if (!addressText.empty()) {
        const auto address = ParseIpv4(addressText);
        if (address)
            settings.address = *address;
        else if (settings.problem.empty())
            settings.problem = "[NETWORK] ADDRESS=" + addressText + " is no IPv4 address such as 127.0.0.1";
    }

    // With the link turned off, its address does not matter.
    if (settings.port == 0) settings.problem.clear();

    const ParsedInteger park = ParseInteger(store.Read(path, kSection, "PARK"));
    if (park.accepted && park.value >= 0 && park.value <= kMaxPark) settings.park = park.value;
    return settings;
}

}  // namespace kestrow
