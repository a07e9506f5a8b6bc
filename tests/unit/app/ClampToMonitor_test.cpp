#include "app/ClampToMonitor.h"

#include <gtest/gtest.h>

namespace kestrow {
namespace {

struct Case {
    const char* what;
    std::int32_t left, top, width, height;
    std::int32_t wantLeft, wantTop;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }

// A 1920 x 1080 monitor at the origin whose work area ends at 1040 (task bar),
// and a second one to its left with a task bar at the top.
const MonitorArea kMain{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}};
const MonitorArea kLeftOfMain{{-1280, 0, 1280, 1024}, {-1280, 30, 1280, 994}};

class ClampCases : public ::testing::TestWithParam<Case> {};

TEST_P(ClampCases, OnMainMonitor) {
    const Case& c = GetParam();
    const WindowPosition p = ClampToMonitor(c.left, c.top, c.width, c.height, kMain);
    EXPECT_EQ(p.left, c.wantLeft) << c.what;
    EXPECT_EQ(p.top, c.wantTop) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Examples, ClampCases,
    ::testing::Values(Case{"inside stays", 300, 200, 202, 62, 300, 200},
                      Case{"right edge", 1800, 200, 202, 62, 1718, 200},
                      Case{"left of the monitor", -50, 200, 202, 62, 0, 200},
                      Case{"below the work area", 300, 1000, 202, 62, 300, 978},
                      Case{"above the work area", 300, -20, 202, 62, 300, 0},
                      Case{"flush bottom stays", 300, 978, 202, 62, 300, 978},
                      Case{"wider than the monitor ends flush right", 100, 10, 2000, 62, -80, 10},
                      Case{"taller than the work area ends flush top", 10, 500, 202, 1200, 10, 0},
                      Case{"extreme remembered values", INT32_MIN, INT32_MAX, 202, 62, 0, 978}));

TEST(ClampToMonitor, UsesBoundsHorizontallyAndTheWorkAreaVertically) {
    const WindowPosition p = ClampToMonitor(-1300, 5, 202, 62, kLeftOfMain);
    EXPECT_EQ(p.left, -1280);
    EXPECT_EQ(p.top, 30);
    const WindowPosition q = ClampToMonitor(-100, 1020, 202, 62, kLeftOfMain);
    EXPECT_EQ(q.left, -202);
    EXPECT_EQ(q.top, 962);
}

}  // namespace
}  // namespace kestrow
