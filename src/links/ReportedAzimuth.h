// The azimuth that both host links report: CurrentAzimuth after one range
// correction, so 0 and 360 stay, 361..450 become 1..90 and -1..-360 become 359..0.
// The links report only an azimuth the display shows (AzimuthShowable), so a
// report is always within 0..360.
#pragma once

#include <cstdint>

namespace kestrow {

constexpr std::int32_t ReportedAzimuth(std::int32_t azimuth) {
    if (azimuth < 0) return azimuth + 360;
    if (azimuth > 360) return azimuth - 360;
    return azimuth;
}

}  // namespace kestrow
