// The tag inventory's cost: per reader frame with 10 and with 100,000
// distinct tags (targets 0.5 µs and 1 µs), for the fields the window's
// decoder has already cut and for a frame's text as a headless run gives it;
// and one refresh of its table with 100,000 tags, a quarter of a second of a
// reader at 820 frames per second changed since the last one, and its full
// sort by a column (the operator's click).
// Runs on the offscreen platform unless QT_QPA_PLATFORM says otherwise.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTableView>
#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "decode/inventory.h"
#include "decode/inventory_window.h"
#include "support/test_clock.h"

namespace {

using varno::decode::Inventory;
using varno::decode::ReaderFields;

// Frames of `tags` distinct tags, in a random order that heard every tag.
std::vector<std::string> framesOf(int tags, std::size_t count)
{
    std::mt19937 random(3);
    std::vector<std::string> frames;
    frames.reserve(count);
    char text[16];
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned tag = i < static_cast<std::size_t>(tags) ? static_cast<unsigned>(i) : random() % static_cast<unsigned>(tags);
        std::snprintf(text, sizeof text, "[%02X%06XABCD]", 0x78 + static_cast<unsigned>(random() % 60), tag * 97);
        frames.emplace_back(text);
    }
    std::shuffle(frames.begin() + tags, frames.end(), random);
    return frames;
}

// A reader at 115200 baud: a frame every 1.22 ms.
varno::log::ClockReading arrival(std::int64_t startMs, std::size_t frame)
{
    const std::int64_t ms = startMs + static_cast<std::int64_t>(frame) * 122 / 100;
    return {ms / 1000, static_cast<std::uint16_t>(ms % 1000)};
}

void BM_InventoryFields(benchmark::State& state)
{
    const int tags = static_cast<int>(state.range(0));
    const std::vector<std::string> texts = framesOf(tags, std::max<std::size_t>(4 * static_cast<std::size_t>(tags), 1 << 16));
    std::vector<ReaderFields> fields;
    for (const std::string& text : texts)
        fields.push_back(*varno::decode::cutReaderFrame(text));
    Inventory inventory;
    const std::int64_t start = varno::decode::millisOf(varno::testing::TestClock::at(2026, 12, 8, 10, 0, 0));
    std::size_t i = 0;
    for (; i < static_cast<std::size_t>(tags); ++i)  // every tag known
        inventory.add(fields[i], arrival(start, i));
    for (auto _ : state) {
        inventory.add(fields[i % fields.size()], arrival(start, i));
        ++i;
    }
    state.counters["tags"] = static_cast<double>(inventory.size());
}
BENCHMARK(BM_InventoryFields)->Arg(10)->Arg(100000);

void BM_InventoryFrameText(benchmark::State& state)
{
    const int tags = static_cast<int>(state.range(0));
    const std::vector<std::string> texts = framesOf(tags, std::max<std::size_t>(4 * static_cast<std::size_t>(tags), 1 << 16));
    Inventory inventory;
    const std::int64_t start = varno::decode::millisOf(varno::testing::TestClock::at(2026, 12, 8, 10, 0, 0));
    std::size_t i = 0;
    for (; i < static_cast<std::size_t>(tags); ++i)
        inventory.addFrame(texts[i], arrival(start, i), true, 0, 0xFFFFFF);
    for (auto _ : state) {
        inventory.addFrame(texts[i % texts.size()], arrival(start, i), true, 0, 0xFFFFFF);
        ++i;
    }
    state.counters["tags"] = static_cast<double>(inventory.size());
}
BENCHMARK(BM_InventoryFrameText)->Arg(10)->Arg(100000);

// The table's refresh with 100,000 tags, sorted by a column, after 205
// frames (a quarter of a second at 820 frames per second).
void BM_InventoryTableRefresh(benchmark::State& state)
{
    constexpr int kTags = 100000;
    const int column = static_cast<int>(state.range(0));
    const std::vector<std::string> texts = framesOf(kTags, 4 * kTags);
    Inventory inventory;
    varno::testing::TestClock clock;
    clock.set(2026, 12, 8, 10, 0, 0);
    const std::int64_t start = varno::decode::millisOf(clock.nowMillis());
    std::size_t i = 0;
    for (; i < static_cast<std::size_t>(kTags); ++i)
        inventory.addFrame(texts[i], arrival(start, i), false, 0, 0);
    varno::decode::InventoryModel model(inventory, clock);
    model.sort(column, Qt::DescendingOrder);
    auto move = [&](std::size_t frames) {
        for (std::size_t end = i + frames; i < end; ++i)
            inventory.addFrame(texts[i % texts.size()], arrival(start, i), false, 0, 0);
        // The clock at the last frame's arrival (the seconds beyond 59 carry over).
        const std::int64_t ms = varno::decode::millisOf(arrival(start, i)) - start;
        clock.set(2026, 12, 8, 10, 0, static_cast<int>(ms / 1000), static_cast<int>(ms % 1000));
    };
    move(0);
    model.refresh();
    std::size_t touched = 0;
    for (auto _ : state) {
        state.PauseTiming();
        move(205);
        state.ResumeTiming();
        model.refresh();
        touched += model.lastRefreshTouched();
    }
    state.counters["rows"] = model.rowCount();
    state.counters["tags_looked_at"] = static_cast<double>(touched) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_InventoryTableRefresh)
    ->Arg(varno::decode::kFramesColumn)
    ->Arg(varno::decode::kRateColumn)
    ->Arg(varno::decode::kLastSeenColumn)
    ->Unit(benchmark::kMicrosecond);

// The same with the window shown (offscreen): the refresh, then the view's
// layout and paint of what changed.
void BM_InventoryWindowRefresh(benchmark::State& state)
{
    const int kTags = static_cast<int>(state.range(1));
    const int column = static_cast<int>(state.range(0));
    const std::vector<std::string> texts = framesOf(kTags, std::max(4 * kTags, 4096));
    Inventory inventory;
    varno::testing::TestClock clock;
    clock.set(2026, 12, 8, 10, 0, 0);
    const std::int64_t start = varno::decode::millisOf(clock.nowMillis());
    std::size_t i = 0;
    for (; i < static_cast<std::size_t>(kTags); ++i)
        inventory.addFrame(texts[i], arrival(start, i), false, 0, 0);
    varno::decode::InventoryWindow window(inventory, clock);
    window.table()->sortByColumn(column, Qt::DescendingOrder);
    window.show();
    QCoreApplication::processEvents();
    for (auto _ : state) {
        state.PauseTiming();
        for (std::size_t end = i + 205; i < end; ++i)
            inventory.addFrame(texts[i % texts.size()], arrival(start, i), false, 0, 0);
        const std::int64_t ms = varno::decode::millisOf(arrival(start, i)) - start;
        clock.set(2026, 12, 8, 10, 0, static_cast<int>(ms / 1000), static_cast<int>(ms % 1000));
        state.ResumeTiming();
        window.refresh();
        window.table()->viewport()->repaint();
        QCoreApplication::processEvents();
    }
    state.counters["rows"] = window.model()->rowCount();
}
BENCHMARK(BM_InventoryWindowRefresh)
    ->Args({varno::decode::kTagColumn, 40})
    ->Args({varno::decode::kFramesColumn, 40})
    ->Args({varno::decode::kFramesColumn, 100000})
    ->Args({varno::decode::kRateColumn, 100000})
    ->Unit(benchmark::kMicrosecond);

// The operator's click on a header: all 100,000 rows sorted again.
void BM_InventoryTableSort(benchmark::State& state)
{
    constexpr int kTags = 100000;
    const std::vector<std::string> texts = framesOf(kTags, 2 * kTags);
    Inventory inventory;
    varno::testing::TestClock clock;
    clock.set(2026, 12, 8, 10, 0, 0);
    const std::int64_t start = varno::decode::millisOf(clock.nowMillis());
    for (std::size_t i = 0; i < texts.size(); ++i)
        inventory.addFrame(texts[i], arrival(start, i), false, 0, 0);
    varno::decode::InventoryModel model(inventory, clock);
    model.refresh();
    int column = 0;
    for (auto _ : state) {
        model.sort(column, Qt::AscendingOrder);
        column = (column + 1) % varno::decode::kInventoryColumns;
    }
    state.counters["rows"] = model.rowCount();
}
BENCHMARK(BM_InventoryTableSort)->Unit(benchmark::kMillisecond);

}  // namespace
