#include "settings/DatagramSettings.h"

#include "settings/Settings.h"

namespace kestrow {
namespace {

constexpr const char* kN1mmSection = "N1MM";
constexpr const char* kPstRotatorSection = "PSTROTATOR";

std::string TrimBlanks(std::string text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

N1mmSettings LoadN1mmSettings(ProfileStore& store, const std::string& programDir) {
    const std::string path = SettingsPath(programDir);
    N1mmSettings settings;
    settings.listen = LoadListenSettings(store, path, kN1mmSection, kDefaultN1mmPort);
    ReadPortKey(store, path, kN1mmSection, "STATUSPORT", kMaxPort, "no status", settings.statusPort,
                settings.listen.problem);
    ReadAddressKey(store, path, kN1mmSection, "STATUSADDRESS", settings.statusAddress, settings.listen.problem);
    if (settings.listen.port == 0) settings.listen.problem.clear();
    const std::string name = TrimBlanks(store.Read(path, kN1mmSection, "NAME"));
    if (!name.empty()) settings.rotorName = name;
    return settings;
}

ListenSettings LoadPstRotatorSettings(ProfileStore& store, const std::string& programDir) {
    return LoadListenSettings(store, SettingsPath(programDir), kPstRotatorSection, kDefaultPstRotatorPort,
                              kMaxPstRotatorPort);
}

}  // namespace kestrow
