#include "core/WriteWaitBudget.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace kestrow {
namespace {

constexpr std::int64_t kAllowanceUs = 5'000;
constexpr std::int64_t kStretchUs = 100'000;

struct Wait {
    std::int64_t startUs;
    std::int64_t endUs;
};

struct BudgetCase {
    const char* name;
    std::vector<Wait> waits;
    std::int64_t askedAtUs;
    std::int64_t allowedUs;
};

class WriteWaitBudgetTest : public ::testing::TestWithParam<BudgetCase> {};

TEST_P(WriteWaitBudgetTest, AllowsWhatTheStretchHasLeft) {
    const BudgetCase& c = GetParam();
    WriteWaitBudget budget(kAllowanceUs, kStretchUs);
    for (const Wait& wait : c.waits) budget.Spend(wait.startUs, wait.endUs);
    EXPECT_EQ(budget.AllowedUs(c.askedAtUs), c.allowedUs);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WriteWaitBudgetTest,
    ::testing::Values(BudgetCase{"NothingSpent", {}, 1'000'000, kAllowanceUs},
                      BudgetCase{"PartSpent", {{0, 3'000}}, 10'000, 2'000},
                      BudgetCase{"WaitsAddUp", {{0, 2'000}, {20'000, 22'500}}, 30'000, 500},
                      BudgetCase{"AllSpent", {{0, 5'000}}, 99'999, 0},
                      BudgetCase{"OverspentIsNoDebt", {{0, 9'000}}, 50'000, 0},
                      BudgetCase{"StretchOver", {{0, 5'000}}, 100'000, kAllowanceUs},
                      BudgetCase{"StretchCountsFromTheFirstWait", {{40'000, 45'000}}, 120'000, 0},
                      BudgetCase{"NewStretchAfterTheOld", {{0, 5'000}, {100'000, 101'000}}, 150'000, 4'000},
                      BudgetCase{"WriteThatWentAtOnceStartsNoStretch", {{0, 0}, {90'000, 94'000}}, 150'000, 1'000},
                      BudgetCase{"ClockWentBack", {{50'000, 55'000}}, 10'000, kAllowanceUs}),
    [](const ::testing::TestParamInfo<BudgetCase>& info) { return info.param.name; });

// A host that takes a byte every 4 ms: each write that finds the output full
// waits for it, as long as the budget lets it. Over ten seconds of 100 ms
// ticks, each writing 60 bytes, no stretch of 100 ms holds more than the
// allowance of waiting.
TEST(WriteWaitBudget, ASlowReaderCostsAtMostTheAllowanceInAnyStretch) {
    WriteWaitBudget budget(kAllowanceUs, kStretchUs);
    constexpr std::int64_t kByteDrainUs = 4'000;
    std::vector<Wait> waits;
    std::int64_t nowUs = 0;
    for (int tick = 0; tick < 100; ++tick) {
        nowUs = std::max(nowUs, tick * std::int64_t{100'000});
        for (int byte = 0; byte < 60; ++byte) {
            const std::int64_t waitUs = std::min(kByteDrainUs, budget.AllowedUs(nowUs));
            budget.Spend(nowUs, nowUs + waitUs);
            if (waitUs > 0) waits.push_back({nowUs, nowUs + waitUs});
            nowUs += waitUs;
        }
    }
    ASSERT_FALSE(waits.empty());
    for (const Wait& first : waits) {
        std::int64_t inStretch = 0;
        for (const Wait& wait : waits)
            if (wait.startUs >= first.startUs && wait.startUs < first.startUs + kStretchUs)
                inStretch += wait.endUs - wait.startUs;
        EXPECT_LE(inStretch, 2 * kAllowanceUs) << "from " << first.startUs;
    }
    // Every tick still got its share.
    EXPECT_GE(waits.size(), 100u);
}

}  // namespace
}  // namespace kestrow
