// A frame's log line and the t/dt state it steps, without a window.

#include <gtest/gtest.h>

#include <ctime>
#include <optional>
#include <string>

#include "decode/frame_fields.h"
#include "log/frame_log.h"
#include "support/test_clock.h"

namespace varno::log {
namespace {

using testing::TestClock;

// 08/12/2026 10:00:00 UTC, as the test clock shows it.
constexpr std::int64_t kTen = 1796724000;

TEST(FrameLog, ASessionOfFramesStepsTAndDtFromTheirOwnTimes)
{
    const TestClock clock;
    FrameTimes times;
    DateTimeText dateTime;  // made again at each new second only
    const auto readerFrame = [](const char* bracketed) { return *decode::cutReaderFrame(bracketed); };
    struct Step {
        ClockReading at;
        std::string line;
    };
    std::vector<Step> steps;
    auto reader = [&](ClockReading at, const char* frame) {
        steps.push_back({at, readerFrameLine(dateTime.of(clock, at.seconds), at, times.step(at), frame, readerFrame(frame))});
    };
    auto debug = [&](ClockReading at, const char* frame) {
        steps.push_back({at, debugFrameLine(dateTime.of(clock, at.seconds), at, times.step(at), frame,
                                                decode::cutDebugFrame(frame))});
    };
    reader({kTen, 998}, "[960A1B2CABCD]");
    reader({kTen + 1, 1}, "[5A0A1BAB]");
    debug({kTen + 1, 1}, "[5A 3C +1E 0A1B2C]");
    reader({kTen + 62, 250}, "[B4000001AB]");

    const std::string expected[] = {
        "[960A1B2CABCD];08/12/2026;10:00:00;0.998;ABCDh;0A1B2Ch;0.000;0.000;150\r\n",
        "[5A0A1BAB];08/12/2026;10:00:01;0.001;ABh;0A1Bh;0.003;0.003;90\r\n",
        "[5A 3C +1E 0A1B2C];08/12/2026;10:00:01;0.001;;0A1B2Ch;0.003;0.000;90;60\r\n",
        "[B4000001AB];08/12/2026;10:01:02;0.250;ABh;000001h;61.252;61.249;180\r\n",
    };
    ASSERT_EQ(steps.size(), std::size(expected));
    for (std::size_t i = 0; i < steps.size(); ++i)
        EXPECT_EQ(steps[i].line, expected[i]) << i;
    EXPECT_EQ(times.firstFrameTime, kTen);
    EXPECT_EQ(times.firstFrameMillis, 998);
    EXPECT_EQ(times.lastFrameTime, kTen + 62);
    EXPECT_EQ(times.lastFrameMillis, 250);
}

// The wall clock corrected while frames come: t and dt stay the true time
// between the arrivals; Date, Heure and msec show the wall clock as it was.
TEST(FrameLog, AStepOfTheWallClockLeavesTAndDtTrue)
{
    TestClock clock;
    clock.set(2026, 12, 8, 10, 0, 0, 0);
    FrameTimes times;
    DateTimeText dateTime;
    const auto fields = *decode::cutReaderFrame("[960A1B2CABCD]");
    std::vector<std::string> lines;
    auto record = [&] {
        const ClockReading at = clock.nowMillis();
        lines.push_back(readerFrameLine(dateTime.of(clock, at.seconds), at, times.step(at), "[960A1B2CABCD]", fields));
    };
    record();
    clock.advance(10);
    clock.stepWall(-10005);  // NTP steps the clock back by 10.005 s
    record();
    clock.advance(1234);
    clock.stepWall(86400 * 1000);  // and a day forward
    record();
    const std::string expected[] = {
        "[960A1B2CABCD];08/12/2026;10:00:00;0.000;ABCDh;0A1B2Ch;0.000;0.000;150\r\n",
        "[960A1B2CABCD];08/12/2026;09:59:50;0.005;ABCDh;0A1B2Ch;0.010;0.010;150\r\n",
        "[960A1B2CABCD];09/12/2026;09:59:51;0.239;ABCDh;0A1B2Ch;1.244;1.234;150\r\n",
    };
    ASSERT_EQ(lines.size(), std::size(expected));
    for (std::size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(lines[i], expected[i]) << i;
}

TEST(FrameLog, ARawLineHoldsTheFrameAndItsTimeOnly)
{
    const TestClock clock;
    DateTimeText dateTime;
    EXPECT_EQ(rawFrameLine(dateTime.of(clock, kTen + 3599), {kTen + 3599, 7}, "[5A0A1\nB]"),
              "[5A0A1 B];08/12/2026;10:59:59;0.007\r\n");
}

// The text made once a second is made again for another second, and for
// another clock (the window's may be replaced) within the same second.
TEST(FrameLog, TheDateTimeTextFollowsTheSecondAndTheClock)
{
    struct HourAhead final : Clock {
        std::int64_t nowSeconds() const override { return 0; }
        ClockReading nowMillis() const override { return {}; }
        bool toLocal(std::int64_t seconds, std::tm& out) const override
        {
            const auto t = static_cast<std::time_t>(seconds + 3600);
            return gmtime_r(&t, &out) != nullptr;
        }
    };
    const TestClock utc;
    const HourAhead ahead;
    DateTimeText dateTime;
    EXPECT_EQ(dateTime.of(utc, kTen), "08/12/2026;10:00:00");
    EXPECT_EQ(dateTime.of(utc, kTen), "08/12/2026;10:00:00");
    EXPECT_EQ(dateTime.of(utc, kTen + 1), "08/12/2026;10:00:01");
    EXPECT_EQ(dateTime.of(ahead, kTen + 1), "08/12/2026;11:00:01");
    EXPECT_EQ(dateTime.of(utc, kTen + 1), "08/12/2026;10:00:01");
}

TEST(FrameLog, AFreshStateMakesTheNextFrameTheFirst)
{
    FrameTimes times;
    times.step({kTen, 500});
    times.step({kTen + 5, 0});
    times = FrameTimes{};
    const TimeColumns columns = times.step({kTen + 9, 9});
    EXPECT_EQ(columns.t.seconds, 0);
    EXPECT_EQ(columns.t.milliseconds, 0);
    EXPECT_EQ(columns.dt.milliseconds, 0);
    EXPECT_EQ(times.firstFrameTime, kTen + 9);
}

// The file of 08/12 was opened at 23:59:50; which frames open the next day's.
TEST(FrameLog, ANewDaysFileIsOpenedByTheFirstFrameThatArrivedOnThatDay)
{
    const TestClock clock;
    const std::int64_t opened = TestClock::at(2026, 12, 8, 23, 59, 50).seconds;
    const std::int64_t midnight = TestClock::at(2026, 12, 9, 0, 0, 0).seconds;
    struct Case {
        const char* name;
        std::int64_t arrival;
        std::optional<std::string> day;
    };
    const Case cases[] = {
        {"the open file's day", opened + 9, std::nullopt},
        {"the first second of the next day", midnight, "09122026"},
        {"the next day, handled whenever", midnight + 3600, "09122026"},
        {"another day, but before the file was opened", opened - 86400, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(newLogDay(clock, c.arrival, "08122026", opened), c.day) << c.name;
}

}  // namespace
}  // namespace varno::log
