#include "settings/EmulatorSettings.h"

#include <gtest/gtest.h>

#include "fakes/MemoryProfile.h"

namespace kestrow {
namespace {

TEST(EmulatorSettings, ReportFormIsReadWithThePlainFormAsDefault) {
    const struct {
        const char* value;
        ReportForm form;
    } cases[] = {{"", ReportForm::Plain}, {"0", ReportForm::Plain}, {"1", ReportForm::Gs232A},
                 {"2", ReportForm::Gs232B}, {"3", ReportForm::Plain}, {"x", ReportForm::Plain},
                 {"$2", ReportForm::Gs232B}, {"-1", ReportForm::Plain}};
    for (const auto& c : cases) {
        testing::MemoryProfile profile;
        if (*c.value) profile.Set("EMULATOR", "REPORT", c.value);
        EXPECT_EQ(LoadReportForm(profile, "C:\\K"), c.form) << c.value;
        EXPECT_TRUE(profile.writes.empty());
    }
}

}  // namespace
}  // namespace kestrow
