// The machine's clock: a second read after a stamp is never the second before
// it. A log renewed at midnight names and dates its file from the former,
// after a frame stamped with the latter showed the new day.

#include <gtest/gtest.h>

#include <chrono>

#include "log/clock.h"

namespace varno::log {
namespace {

TEST(SystemClock, TheSecondsNeverLagAStampReadBefore)
{
    const Clock& clock = systemClock();
    // Across at least one change of second, where a clock read from the last
    // tick would lag.
    const std::int64_t first = clock.nowMillis().seconds;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    std::int64_t stampSecond = first;
    while (stampSecond < first + 2 && std::chrono::steady_clock::now() < giveUp) {
        stampSecond = clock.nowMillis().seconds;
        const std::int64_t seconds = clock.nowSeconds();
        ASSERT_GE(seconds, stampSecond);
    }
    EXPECT_GE(stampSecond, first + 1) << "no change of second seen";
}

}  // namespace
}  // namespace varno::log
