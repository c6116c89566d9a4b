// The overview's reduction: times into pixel columns, each column's lowest and
// highest value per key (a single frame that stands out survives), counts,
// colours by first appearance kept in zoomed views, and the frame a point
// stands for.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decode/legend.h"
#include "log/log_lines.h"
#include "overview/overview.h"
#include "support/temp_dir.h"
#include "support/test_clock.h"

namespace varno::overview {
namespace {

using testing::TempDir;
using testing::TestClock;

TEST(Overview, TimesIntoColumns)
{
    struct Case {
        std::int64_t ms, first, last;
        int columns, column;
    };
    const Case cases[] = {
        {0, 0, 999, 10, 0},       {99, 0, 999, 10, 0},    {100, 0, 999, 10, 1},  {999, 0, 999, 10, 9},
        {-1, 0, 999, 10, -1},     {1000, 0, 999, 10, -1}, {5, 5, 5, 10, 0},      {7, 0, 9, 3, 2},
        {86399999, 0, 86399999, 1600, 1599},  // a whole day's last millisecond
    };
    for (const Case& c : cases) {
        EXPECT_EQ(columnOf(c.ms, c.first, c.last, c.columns), c.column) << c.ms << " in " << c.first << ".." << c.last;
        if (c.column >= 0) {
            EXPECT_LE(columnStartMs(c.column, c.first, c.last, c.columns), c.ms);
            EXPECT_GT(columnStartMs(c.column + 1, c.first, c.last, c.columns), c.ms);
        }
    }
}

TEST(Overview, KeysAndValuesAsTheChartPlotsThem)
{
    KeyValue values[2];
    ASSERT_EQ(frameValues("5A0A1B2CABCD", values), 1);
    EXPECT_EQ(values[0].key, "0A1B2C");
    EXPECT_EQ(values[0].value, 0x5A);
    ASSERT_EQ(frameValues("5A 3C +1E 0A1B2C", values), 2);
    EXPECT_EQ(values[0].key, "0A1B2C/1");
    EXPECT_EQ(values[0].value, 0x5A);
    EXPECT_EQ(values[1].key, "0A1B2C/2");
    EXPECT_EQ(values[1].value, 0x3C);
    EXPECT_EQ(frameValues("5A0A1B2CABC", values), 0);  // no reader length
    for (std::size_t i = 0; i < 8; ++i)
        EXPECT_EQ(keyColour(i), decode::kLegendDefaultColours[i]);
    // Then colours of their own, none of them the grey of "no slot".
    for (std::size_t i = 8; i < 40; ++i) {
        EXPECT_NE(keyColour(i), decode::kLegendDefaultColours[8]);
        EXPECT_NE(keyColour(i), keyColour(i - 1));
    }
}

const log::ClockReading kDay = TestClock::at(2026, 12, 8, 0, 0, 0);
const std::int64_t kDayMs = kDay.seconds * 1000;

struct Frame {
    std::int64_t ms;  // from kDay
    std::string text;
};

std::string logOf(const std::vector<Frame>& frames)
{
    const TestClock clock;
    std::string bytes(log::kLogHeader);
    for (const Frame& f : frames) {
        const std::int64_t ms = kDayMs + f.ms;
        bytes += log::rawLine("[" + f.text + "]", log::formatLocalTime(clock, ms / 1000, log::kDateTimeFormat),
                              static_cast<std::uint16_t>(ms % 1000));
    }
    return bytes;
}

// A reader frame of `tag` with P1 `p1`.
std::string reader(const char* tag, int p1)
{
    char text[16];
    std::snprintf(text, sizeof text, "%02X%sABCD", p1, tag);
    return text;
}

TEST(Overview, EachColumnKeepsItsLowestAndHighest)
{
    // Ten columns of a second each over ten seconds; tag A steady at 140 with
    // one frame at 250 among a thousand in column 3, tag B only in columns 0 and 9.
    std::vector<Frame> frames;
    for (int i = 0; i < 1000; ++i)
        frames.push_back({i * 10, reader("00000A", i == 345 ? 250 : 140)});
    frames.push_back({5, reader("00000B", 120)});
    frames.push_back({9999, reader("00000B", 130)});
    frames.push_back({9999, reader("00000B", 125)});
    frames.push_back({5000, "5A 3C +1E 00000C"});
    std::stable_sort(frames.begin(), frames.end(), [](const Frame& a, const Frame& b) { return a.ms < b.ms; });
    TempDir dir;
    testing::writeBytes(dir.file("day.csv"), logOf(frames) + "garbage\r\n");

    const TestClock clock;
    OverviewSource source({dir.file("day.csv")}, clock);
    ASSERT_FALSE(source.open());
    ASSERT_TRUE(source.span());
    EXPECT_EQ(source.span()->firstMs, kDayMs);
    EXPECT_EQ(source.span()->lastMs, kDayMs + 9999);
    const Overview view = source.build(kDayMs, kDayMs + 9999, 10);
    EXPECT_EQ(view.frames, 1004U);
    EXPECT_EQ(view.counts.malformed, 1U);
    EXPECT_EQ(view.lowest, 0x3C);
    EXPECT_EQ(view.highest, 250);

    // Keys by first appearance: A at 0 ms, B at 5 ms, then C's two.
    ASSERT_EQ(view.tags.size(), 4U);
    const std::vector<std::string> keys = {view.tags[0].key, view.tags[1].key, view.tags[2].key, view.tags[3].key};
    EXPECT_EQ(keys, (std::vector<std::string>{"00000A", "00000B", "00000C/1", "00000C/2"}));
    EXPECT_EQ(view.tags[0].colour, decode::kLegendDefaultColours[0]);
    EXPECT_EQ(view.tags[1].colour, decode::kLegendDefaultColours[1]);
    EXPECT_EQ(view.tags[0].values, 1000U);
    EXPECT_EQ(view.tags[1].values, 3U);

    struct Expected {
        std::size_t tag;
        int column, low, high;  // low > high: empty
    };
    const Expected table[] = {
        {0, 0, 140, 140}, {0, 3, 140, 250},  // the one frame at 250 survives among a hundred
        {0, 9, 140, 140}, {1, 0, 120, 120}, {1, 1, 255, 0}, {1, 9, 125, 130},
        {2, 5, 0x5A, 0x5A}, {3, 5, 0x3C, 0x3C}, {3, 4, 255, 0},
    };
    for (const Expected& e : table) {
        SCOPED_TRACE(keys[e.tag] + " column " + std::to_string(e.column));
        const Column& column = view.tags[e.tag].columns[static_cast<std::size_t>(e.column)];
        if (e.low > e.high) {
            EXPECT_TRUE(column.empty());
        } else {
            EXPECT_EQ(column.low, e.low);
            EXPECT_EQ(column.high, e.high);
        }
    }

    // Zoomed on seconds 3 to 4, with the whole day's order: the spike, in two
    // columns of half a second, and the same colours though B is absent.
    const Overview zoom = source.build(kDayMs + 3000, kDayMs + 3999, 2, keys);
    EXPECT_EQ(zoom.frames, 100U);
    ASSERT_EQ(zoom.tags.size(), 1U);
    EXPECT_EQ(zoom.tags[0].key, "00000A");
    EXPECT_EQ(zoom.tags[0].colour, decode::kLegendDefaultColours[0]);
    EXPECT_EQ(zoom.tags[0].columns[0].high, 250);
    EXPECT_EQ(zoom.tags[0].columns[1].high, 140);
    const Overview late = source.build(kDayMs + 5000, kDayMs + 5000, 1, keys);
    ASSERT_EQ(late.tags.size(), 3U);  // A's frame at 5000 and C's two keys
    EXPECT_EQ(late.tags[1].key, "00000C/1");
    EXPECT_EQ(late.tags[1].colour, decode::kLegendDefaultColours[2]);

    // The frame a click on the spike points at.
    const auto found = source.find("00000A", kDayMs + 3000, kDayMs + 3999, 245, kDayMs + 3500);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->frame.text, reader("00000A", 250));
    EXPECT_EQ(found->frame.arrivalMs(), kDayMs + 3450);
    EXPECT_EQ(found->value, 250);
    EXPECT_FALSE(source.find("00000B", kDayMs + 3000, kDayMs + 3999, 120, kDayMs + 3500));
}

TEST(Overview, ACancelledBuildStopsEarly)
{
    std::vector<Frame> frames;
    for (int i = 0; i < 200000; ++i)
        frames.push_back({i, reader("00000A", 140)});
    TempDir dir;
    testing::writeBytes(dir.file("day.csv"), logOf(frames));
    const TestClock clock;
    OverviewSource source({dir.file("day.csv")}, clock);
    ASSERT_FALSE(source.open());
    const std::atomic<bool> cancel{true};
    const Overview view = source.build(source.span()->firstMs, source.span()->lastMs, 100, {}, &cancel);
    EXPECT_TRUE(view.cancelled);
    EXPECT_LT(view.frames, 200000U);
}

}  // namespace
}  // namespace varno::overview
