// Histories the simulation found breaking a promise, shrunk, each kept with
// what it showed; the unit tests replay them.
#pragma once

#include <vector>

#include "sim/Scenario.h"

namespace kestrow::sim {

struct Regression {
    const char* name;
    const char* showed;
    Scenario scenario;
};

const std::vector<Regression>& Regressions();

}  // namespace kestrow::sim
