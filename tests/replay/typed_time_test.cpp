// Times typed to jump to in a replay.

#include <gtest/gtest.h>

#include "replay/typed_time.h"
#include "support/test_clock.h"

namespace varno::replay {
namespace {

using testing::TestClock;

TEST(TypedTime, OnThePlayedDayOrWithItsDate)
{
    const TestClock clock;
    // The playing position is 09:30:00.250 on 8 Dec. A bare time is taken on that day, so "14:20"
    // means 8 Dec 14:20:00.
    const std::int64_t playing = TestClock::at(2026, 12, 8, 9, 30, 0).seconds * 1000 + 250;
    // Whole seconds, so the expected values carry no milliseconds.
    auto ms = [](int d, int h, int m, int s) { return TestClock::at(2026, 12, d, h, m, s).seconds * 1000; };
    const struct {
        const char* text;
        std::optional<std::int64_t> expected;
    } cases[] = {
        {"14:20", ms(8, 14, 20, 0)},
        {"14:20:05", ms(8, 14, 20, 5)},
        {" 7:05 ", ms(8, 7, 5, 0)},
        {"09/12/2026 00:00:01", ms(9, 0, 0, 1)},
        {"09/12/2026", ms(9, 0, 0, 0)},
        {"9/12/2026 1:02", ms(9, 1, 2, 0)},
        {"", std::nullopt},
        {"14", std::nullopt},
        {"24:00", std::nullopt},
        {"14:60", std::nullopt},
        {"14:20:", std::nullopt},
        {"14:20 x", std::nullopt},
        {"32/12/2026 10:00", std::nullopt},
        {"08/13/2026", std::nullopt},
    };
    // A date overrides the played day, and a date alone means midnight. Out-of-range fields (hour
    // 24, minute 60, day 32, month 13), a trailing colon and trailing text give nullopt.
    for (const auto& c : cases)
        EXPECT_EQ(parseTypedTime(c.text, clock, playing), c.expected) << c.text;
}

}  // namespace
}  // namespace varno::replay
