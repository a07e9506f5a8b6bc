#include "settings/EmulatorSettings.h"

#include "settings/ParseInteger.h"
#include "settings/Settings.h"

namespace kestrow {

ReportForm LoadReportForm(ProfileStore& store, const std::string& programDir) {
    const ParsedInteger parsed = ParseInteger(store.Read(SettingsPath(programDir), "EMULATOR", "REPORT"));
    if (!parsed.accepted) return ReportForm::Plain;
    switch (parsed.value) {
        case 1: return ReportForm::Gs232A;
        case 2: return ReportForm::Gs232B;
        default: return ReportForm::Plain;
    }
}

}  // namespace kestrow
