#include "settings/NetworkSettings.h"

#include "settings/ParseInteger.h"
#include "settings/Settings.h"

namespace kestrow {
namespace {

constexpr const char* kSection = "NETWORK";
constexpr std::int32_t kMaxPark = 450;

std::string KeyText(std::string_view section, std::string_view key, const std::string& value) {
    return "[" + std::string(section) + "] " + std::string(key) + "=" + value;
}

}  // namespace

std::string Ipv4Text(const std::array<std::uint8_t, 4>& address) {
    return std::to_string(address[0]) + "." + std::to_string(address[1]) + "." + std::to_string(address[2]) + "." +
           std::to_string(address[3]);
}

std::string ListenSettings::AddressText() const { return Ipv4Text(address); }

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

void ReadPortKey(ProfileStore& store, const std::string& path, std::string_view section, std::string_view key,
                 std::int32_t maxPort, std::string_view zeroMeans, std::int32_t& port, std::string& problem) {
    const std::string text = store.Read(path, section, key);
    if (text.empty()) return;
    const ParsedInteger parsed = ParseInteger(text);
    if (parsed.accepted && parsed.value >= 0 && parsed.value <= maxPort)
        port = parsed.value;
    else if (problem.empty())
        problem = KeyText(section, key, text) + " is no port number (1.." + std::to_string(maxPort) + ", or 0 for " +
                  std::string(zeroMeans) + ")";
}

void ReadAddressKey(ProfileStore& store, const std::string& path, std::string_view section, std::string_view key,
                    std::array<std::uint8_t, 4>& address, std::string& problem) {
    const std::string text = store.Read(path, section, key);
    if (text.empty()) return;
    if (const auto parsed = ParseIpv4(text))
        address = *parsed;
    else if (problem.empty())
        problem = KeyText(section, key, text) + " is no IPv4 address such as 127.0.0.1";
}

ListenSettings LoadListenSettings(ProfileStore& store, const std::string& path, std::string_view section,
                                  std::int32_t defaultPort, std::int32_t maxPort) {
    ListenSettings settings;
    settings.port = defaultPort;
    ReadPortKey(store, path, section, "PORT", maxPort, "no link", settings.port, settings.problem);
    ReadAddressKey(store, path, section, "ADDRESS", settings.address, settings.problem);
    // With the link turned off, its address does not matter.
    if (settings.port == 0) settings.problem.clear();
    return settings;
}

NetworkSettings LoadNetworkSettings(ProfileStore& store, const std::string& programDir) {
    const std::string path = SettingsPath(programDir);
    NetworkSettings settings;
    static_cast<ListenSettings&>(settings) = LoadListenSettings(store, path, kSection, kDefaultNetworkPort);
    const ParsedInteger park = ParseInteger(store.Read(path, kSection, "PARK"));
    if (park.accepted && park.value >= 0 && park.value <= kMaxPark) settings.park = park.value;
    return settings;
}

}  // namespace kestrow
