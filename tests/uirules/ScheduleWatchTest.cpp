// The schedule as the main window's ticks check it, without any window: both the Qt and the
// Win32 build run it.
#include "ui/ScheduleWatch.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Each step loads a schedule or checks it at 12:00:00; what the check gave, in order.
TEST(ScheduleWatch, ABadScheduleIsReportedOnceUntilAnotherIsLoaded) {
    const TScheduleRow good{"0", "", "", "12:00:00"};
    const TScheduleRow bad{"1", "x", "", "12:00:00"};
    const TScheduleRow otherBad{"1", "y", "", "12:00:00"};
    const struct {
        const TScheduleRow* load; // nullptr: a check
        const char* check;
    } steps[] = {
        {&bad, ""},      {nullptr, "error"}, {nullptr, "0"},     {&bad, ""},
        {nullptr, "0"}, // the same schedule again: already reported
        {&otherBad, ""}, {nullptr, "error"}, {nullptr, "0"},     {&good, ""},
        {nullptr, "1"},  {&bad, ""},         {nullptr, "error"},
    };
    TScheduleWatch watch;
    TLocalDateTime noon;
    noon.hour = 12;
    std::string seen;
    std::string expected;
    for (const auto& step : steps) {
        if (step.load) {
            watch.Loaded(*step.load);
            continue;
        }
        expected += std::string(step.check) + " ";
        try {
            seen += std::string(watch.RunDue(noon, TRegionalSettings{}) ? "1" : "0") + " ";
        } catch (const EConvertError&) {
            seen += "error ";
        }
    }
    EXPECT_EQ(seen, expected);
}

} // namespace
