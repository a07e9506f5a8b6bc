// The [EMULATOR] section of KESTROW.ini: the form of the report reply. Read at
// start-up and at Apply, never written.
#pragma once

#include <string>

#include "settings/ProfileStore.h"

namespace kestrow {

// How the report is answered. Plain is the controller's own form, with no line
// end, which the hosts written for it rely on. Hamlib's GS-232 backends ask
// with "C2" (azimuth and elevation), read up to a line feed and move with
// "Waaa eee": rotctl -m 601 (GS-232A) reads "+0aaa+0eee", -m 603 (GS-232B)
// "AZ=aaa  EL=eee" (measured with Hamlib 4.5.4 over a pseudo-terminal).
enum class ReportForm { Plain = 0, Gs232A = 1, Gs232B = 2 };

// REPORT: 0 the controller's own reply (default), 1 GS-232A with CR LF (Hamlib
// rotctl -m 601), 2 GS-232B with CR LF (-m 603); anything else gives 0.
ReportForm LoadReportForm(ProfileStore& store, const std::string& programDir);

}  // namespace kestrow
