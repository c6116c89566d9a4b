// The inventory's rules without a window: what a stream of frames leaves in
// each tag's record, the rate over ten seconds by the frames' arrival times,
// the changes a view takes, and its cost per frame in allocations.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "decode/inventory.h"
#include "support/test_clock.h"

// Counts the allocations of this test program while a test asks for it. The
// compiler sees our delete's free() meet our new's pointer, the pair it is.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
namespace {
std::atomic<bool> g_counting{false};
std::atomic<long> g_allocations{0};
}  // namespace

void* operator new(std::size_t size)
{
    if (g_counting.load(std::memory_order_relaxed))
        g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

namespace varno::decode {
namespace {

using testing::TestClock;

const log::ClockReading kStart = TestClock::at(2026, 12, 8, 10, 0, 0);

log::ClockReading after(std::int64_t ms)
{
    const std::int64_t at = millisOf(kStart) + ms;
    return {at / 1000, static_cast<std::uint16_t>(at % 1000)};
}

struct Filter {
    bool on = false;
    std::uint32_t low = 0, high = 0xFFFFFF;
};

struct Sent {
    const char* bracketed;
    std::int64_t atMs;  // after kStart
};

struct Expected {
    const char* tag;
    const char* reader;
    std::uint64_t frames;
    std::int32_t last, min, max;
    std::int64_t meanTenths;
    std::int64_t firstMs, lastMs;
};

TEST(Inventory, EachTagKeepsItsCountsP1AndSightingsAfterTheFilter)
{
    struct Case {
        const char* name;
        Filter filter;
        std::vector<Sent> frames;
        std::vector<Expected> tags;  // in the order first heard
    };
    const Case cases[] = {
        {"counts, last, lowest, highest and mean P1; the reader of the last frame",
         {},
         {{"[960A1B2CABCD]", 0}, {"[780A1B2CABCD]", 100}, {"[B40A1B2C00EF]", 250}},
         {{"0A1B2C", "00EF", 3, 180, 120, 180, 1500, 0, 250}}},
        {"the mean rounds half away from zero to a tenth",
         {},
         {{"[960A1B2CAB]", 0}, {"[970A1B2CAB]", 1}, {"[960000AAAB]", 2}, {"[960000AAAB]", 3}, {"[970000AAAB]", 4}},
         {{"0A1B2C", "AB", 2, 151, 150, 151, 1505, 0, 1}, {"0000AA", "AB", 3, 151, 150, 151, 1503, 2, 4}}},
        {"the three reader frame lengths; identifiers as received, case and all",
         {},
         {{"[5A0A1BAB]", 0}, {"[5A0a1b2cAB]", 10}, {"[5A0A1B2CAB]", 20}},
         {{"0A1B", "AB", 1, 90, 90, 90, 900, 0, 0},
          {"0a1b2c", "AB", 1, 90, 90, 90, 900, 10, 10},
          {"0A1B2C", "AB", 1, 90, 90, 90, 900, 20, 20}}},
        {"debug frames and other lengths are not counted",
         {},
         {{"[5A 3C +1E 0A1B2C]", 0}, {"[12-45A]", 1}, {"[5A0A1B2CABC]", 2}, {"[]", 3}, {"[5A0A1B2CABCD]", 4}},
         {{"0A1B2C", "ABCD", 1, 90, 90, 90, 900, 4, 4}}},
        {"a tag outside the filter's range is not counted while it is on",
         {true, 0x100, 0x1FF},
         {{"[5A000100AB]", 0}, {"[5A000200AB]", 1}, {"[5A0001FFAB]", 2}, {"[5A0000FFAB]", 3}},
         {{"000100", "AB", 1, 90, 90, 90, 900, 0, 0}, {"0001FF", "AB", 1, 90, 90, 90, 900, 2, 2}}},
        {"every tag is counted while the filter is off, whatever its bounds",
         {false, 0x100, 0x1FF},
         {{"[5A000200AB]", 0}},
         {{"000200", "AB", 1, 90, 90, 90, 900, 0, 0}}},
        {"frames out of order keep the first and last seen as they came",
         {},
         {{"[5A0A1B2CAB]", 500}, {"[5A0A1B2CAB]", 200}},
         {{"0A1B2C", "AB", 2, 90, 90, 90, 900, 500, 200}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Inventory inventory;
        for (const Sent& frame : c.frames)
            inventory.addFrame(frame.bracketed, after(frame.atMs), c.filter.on, c.filter.low, c.filter.high);
        ASSERT_EQ(inventory.size(), c.tags.size());
        for (std::size_t i = 0; i < c.tags.size(); ++i) {
            const Expected& e = c.tags[i];
            const TagRecord& got = inventory[i];
            EXPECT_EQ(got.tagId(), e.tag);
            EXPECT_EQ(inventory.find(e.tag), i);
            EXPECT_EQ(got.readerId(), e.reader);
            EXPECT_EQ(got.frames(), e.frames);
            EXPECT_EQ(got.lastP1(), e.last);
            EXPECT_EQ(got.minP1(), e.min);
            EXPECT_EQ(got.maxP1(), e.max);
            EXPECT_EQ(got.meanP1Tenths(), e.meanTenths);
            EXPECT_EQ(millisOf(got.firstSeen()), millisOf(after(e.firstMs)));
            EXPECT_EQ(millisOf(got.lastSeen()), millisOf(after(e.lastMs)));
        }
    }
    Inventory inventory;
    EXPECT_EQ(inventory.find("0A1B2C"), Inventory::npos);
}

TEST(Inventory, TheRateCountsTheTenWholeSecondsBeforeNow)
{
    // Five frames a second for 30 s, from kStart + 0.1 s on, then silence;
    // the rate read as time goes by, each frame added once it has come.
    Inventory inventory;
    int sent = 0;
    const struct {
        std::int64_t nowMs;
        double rate;
    } cases[] = {
        {100, 0.0},        // nothing before the first second
        {1000, 0.5},       // one whole second heard, of ten
        {5999, 2.5},       // the current second is not counted yet
        {10000, 5.0},      // ten whole seconds
        {29999, 5.0},      // steady
        {31000, 4.5},      // the last frame came at 29.9 s; one second of silence counted
        {35500, 2.5},
        {40000, 0.0},      // ten silent seconds
        {3600000, 0.0},    // an hour later
    };
    for (const auto& c : cases) {
        for (; sent < 150 && 100 + sent * 200 <= c.nowMs; ++sent)
            inventory.addFrame("[5A0A1B2CAB]", after(100 + sent * 200), false, 0, 0);
        EXPECT_DOUBLE_EQ(inventory[0].rate(after(c.nowMs)), c.rate) << "at " << c.nowMs << " ms";
    }
    const TagRecord& tag = inventory[0];

    // Heard again after a long silence: the old seconds count no more.
    inventory.addFrame("[5A0A1B2CAB]", after(100000), false, 0, 0);
    EXPECT_DOUBLE_EQ(tag.rate(after(101000)), 0.1);
    // A clock set back by an hour: counted anew from there.
    inventory.addFrame("[5A0A1B2CAB]", after(100000 - 3600000), false, 0, 0);
    EXPECT_DOUBLE_EQ(tag.rate(after(100000 - 3600000 + 1000)), 0.1);
    EXPECT_EQ(tag.frames(), 152u);
}

TEST(Inventory, ATagIsQuietTenSecondsAfterItsLastFrame)
{
    Inventory inventory;
    inventory.addFrame("[5A0A1B2CAB]", after(500), false, 0, 0);
    EXPECT_FALSE(inventory[0].quiet(after(500)));
    EXPECT_FALSE(inventory[0].quiet(after(10499)));
    EXPECT_TRUE(inventory[0].quiet(after(10500)));
}

TEST(Inventory, AViewTakesEachChangedTagOnceAndAClearStartsAgain)
{
    Inventory inventory;
    std::vector<std::size_t> changed;
    inventory.takeChanged(changed);
    EXPECT_TRUE(changed.empty());

    for (const char* frame : {"[5A000001AB]", "[5A000002AB]", "[5A000001AB]", "[5A000003AB]", "[5A000001AB]"})
        inventory.addFrame(frame, kStart, false, 0, 0);
    inventory.takeChanged(changed);
    EXPECT_EQ(changed, (std::vector<std::size_t>{0, 1, 2}));
    inventory.takeChanged(changed);
    EXPECT_TRUE(changed.empty());

    inventory.addFrame("[5A000003AB]", kStart, false, 0, 0);
    inventory.addFrame("[5A 3C +1E 000001]", kStart, false, 0, 0);  // not counted, not changed
    inventory.takeChanged(changed);
    EXPECT_EQ(changed, (std::vector<std::size_t>{2}));

    const std::uint64_t generation = inventory.generation();
    inventory.addFrame("[5A000002AB]", kStart, false, 0, 0);
    inventory.clear();
    EXPECT_EQ(inventory.generation(), generation + 1);
    EXPECT_TRUE(inventory.empty());
    inventory.takeChanged(changed);
    EXPECT_TRUE(changed.empty());
    inventory.addFrame("[5A000002AB]", kStart, false, 0, 0);
    EXPECT_EQ(inventory[0].tagId(), "000002");
    EXPECT_EQ(inventory[0].frames(), 1u);
}

TEST(Inventory, AHundredThousandTagsKeptApartSortedByIdentifier)
{
    constexpr int kTags = 100000;
    Inventory inventory;
    char frame[16];
    for (int round = 0; round < 2; ++round) {
        for (int i = kTags - 1; i >= 0; --i) {
            std::snprintf(frame, sizeof frame, "[%02X%06XAB]", 100 + round, static_cast<unsigned>(i * 7));
            inventory.addFrame(frame, after(round * 1000 + i % 1000), false, 0, 0);
        }
    }
    ASSERT_EQ(inventory.size(), static_cast<std::size_t>(kTags));
    const std::vector<std::size_t> order = inventory.byTagId();
    ASSERT_EQ(order.size(), inventory.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        const TagRecord& tag = inventory[order[i]];
        EXPECT_EQ(std::stoul(tag.tagId(), nullptr, 16), i * 7);
        EXPECT_EQ(tag.frames(), 2u);
        if (::testing::Test::HasFailure())
            break;
    }
}

TEST(Inventory, AFrameOfAKnownTagAllocatesNothing)
{
    Inventory inventory;
    std::vector<std::size_t> changed;
    char frame[16];
    auto send = [&](int tags, int p1) {
        for (int i = 0; i < tags; ++i) {
            std::snprintf(frame, sizeof frame, "[%02X%06XABCD]", p1, static_cast<unsigned>(i));
            inventory.addFrame(frame, after(i), false, 0, 0);
        }
    };
    send(1000, 0x80);
    inventory.takeChanged(changed);

    g_allocations = 0;
    g_counting = true;
    send(1000, 0x81);            // every tag changes again
    inventory.takeChanged(changed);  // into a list that has its room
    send(1000, 0x82);
    g_counting = false;
    EXPECT_EQ(g_allocations.load(), 0);
    EXPECT_EQ(inventory[999].frames(), 3u);
}

}  // namespace
}  // namespace varno::decode
