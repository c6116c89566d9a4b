/*
 * Reduces one or more log files to each key's lowest and highest value per pixel column, so a
 * whole time range can be charted. OverviewSource::open must run first: it opens a reader per path
 * and records each file's span and their union. build then seeks each overlapping file to the
 * range start and reads frames until it passes the range end. It splits each frame into one or two
 * key values with frameValues and buckets them by column with columnOf. find rereads one column's
 * time range for the frame nearest a clicked value. keyColour gives each key its colour from its
 * place in the key order.
 */
#include "overview/overview.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "decode/conversions.h"
#include "decode/frame_fields.h"
#include "decode/frame_rules.h"
#include "decode/legend.h"

namespace varno::overview {

// Integer scaling over the inclusive range. With firstMs 0, lastMs 999 and 10 columns, ms 999
// gives 999*10/1000 = 9 and ms 0 gives 0. So every in-range time lands in 0..columns-1.
int columnOf(std::int64_t ms, std::int64_t firstMs, std::int64_t lastMs, int columns)
{
    if (ms < firstMs || ms > lastMs || columns <= 0)
        return -1;
    return static_cast<int>((ms - firstMs) * columns / (lastMs - firstMs + 1));
}

// The inverse of columnOf, rounded up: the smallest ms whose column is `column`. With 1000 ms over
// 3 columns, column 1 starts at (1000+2)/3 = 334, since columnOf(333) is 0 and columnOf(334) is 1.
// Passing column == columns gives lastMs + 1, which callers use as the end of the last column.
std::int64_t columnStartMs(int column, std::int64_t firstMs, std::int64_t lastMs, int columns)
{
    const std::int64_t width = lastMs - firstMs + 1;
    return firstMs + (static_cast<std::int64_t>(column) * width + columns - 1) / columns;
}

std::uint32_t keyColour(std::size_t index)
{
    // The legend's colours but its last (grey: the colour of "no slot").
    constexpr std::size_t kLegend = decode::kLegendSlots - 1;
    // Indices below the legend size minus one take the legend's own colours.
    if (index < kLegend)
        return decode::kLegendDefaultColours[index];
    // Then colours apart from those eight and from each other, bright on black
    // (COLORREF): pink, lime, sky blue, violet, salmon, teal, lavender, olive.
    static constexpr std::uint32_t kMore[] = {0xC080FF, 0x60FFA0, 0xFFC060, 0xFF60B0,
                                              0x7AA0FF, 0xA0C000, 0xFFA0C8, 0x40C0C0};
    if (index < kLegend + std::size(kMore))
        return kMore[index - kLegend];
    // Beyond, hues a golden angle apart: they never repeat, and neighbours in
    // the order stay apart.
    const double hue = std::fmod(static_cast<double>(index) * 137.508, 360.0) / 60.0;
    // Alternating the chroma sets neighbouring indices apart in saturation as well as hue.
    const double chroma = index % 2 == 0 ? 0.65 : 0.9;  // value 1
    const double x = chroma * (1 - std::fabs(std::fmod(hue, 2.0) - 1));
    double r = 0, g = 0, b = 0;
    switch (static_cast<int>(hue)) {
    case 0: r = chroma; g = x; break;
    case 1: r = x; g = chroma; break;
    case 2: g = chroma; b = x; break;
    case 3: g = x; b = chroma; break;
    case 4: r = x; b = chroma; break;
    default: r = chroma; b = x; break;
    }
    // With value 1, m lifts every channel so the strongest one reaches exactly 255.
    const double m = 1 - chroma;
    auto byte = [m](double c) { return static_cast<std::uint32_t>(std::lround((c + m) * 255)); };
    // Red goes in the low byte and blue in the third, as in a COLORREF.
    return byte(r) | byte(g) << 8 | byte(b) << 16;
}

int frameValues(std::string_view text, KeyValue (&out)[2])
{
    if (!decode::holdsSign(text)) {
        // A reader frame: the fields cutReaderFrame cuts, without its copies
        // (tens of millions of frames go through here).
        std::size_t tagLength;
        // The first two hex digits are the value and the tag follows them. Lengths 14 and 12 take
        // a six-character tag and 10 a four-character one; any other length gives no value.
        switch (text.size() + 2) {  // the bracketed length
        case 14:
        case 12: tagLength = 6; break;
        case 10: tagLength = 4; break;
        default: return 0;
        }
        out[0].key.assign(text.substr(2, tagLength));
        out[0].value = static_cast<std::uint8_t>(decode::lenientToUInt32(text.substr(0, 2), 16));
        return 1;
    }
    // A debug frame yields two values, P1 and P2, each under its own key.
    const decode::DebugFields fields = decode::cutDebugFrame(decode::bracketFrame(text));
    out[0].key = fields.key1();
    out[0].value = static_cast<std::uint8_t>(fields.p1Value);
    out[1].key = fields.key2();
    out[1].value = static_cast<std::uint8_t>(fields.p2Value);
    return 2;
}

OverviewSource::OverviewSource(std::vector<std::string> paths, const log::Clock& clock)
    : m_paths(std::move(paths)), m_clock(clock)
{
}

// Clears everything first, so open can be called again. The first file that fails to open ends the
// loop with its path and errno. The files before it stay open, and the union span is built from
// them alone.
std::optional<OverviewSource::Failure> OverviewSource::open()
{
    m_files.clear();
    m_spans.clear();
    m_span.reset();
    for (const std::string& path : m_paths) {
        auto file = std::make_unique<log::LogFileReader>(path, m_clock);
        if (const int error = file->open(); error != 0)
            return Failure{path, error};
        const auto span = file->span();
        if (span) {
            // The first span seeds the union; min and max then widen it with each later file.
            if (!m_span)
                m_span = span;
            m_span->firstMs = std::min(m_span->firstMs, span->firstMs);
            m_span->lastMs = std::max(m_span->lastMs, span->lastMs);
        }
        // m_spans stays index-aligned with m_files and m_paths. A file with no frames is included
        // as nullopt.
        m_spans.push_back(span);
        m_files.push_back(std::move(file));
    }
    return std::nullopt;
}

Overview OverviewSource::build(std::int64_t firstMs, std::int64_t lastMs, int columns,
                               const std::vector<std::string>& order, const std::atomic<bool>* cancel)
{
    Overview view;
    view.firstMs = firstMs;
    // lastMs is raised to at least firstMs, and columns to at least 1. This keeps columnOf's
    // divisor positive.
    view.lastMs = std::max(lastMs, firstMs);
    view.columns = std::max(columns, 1);

    std::unordered_map<std::string, std::size_t> index;  // key -> view.tags
    index.reserve(1024);
    // Returns the key's series, creating it the first time the key is seen with one empty Column
    // per view column. index maps each key to its position in view.tags. Tags are only appended
    // while frames are read, so a stored position stays valid.
    auto seriesOf = [&](const std::string& key, std::int64_t ms) -> TagSeries& {
        auto [it, added] = index.try_emplace(key, view.tags.size());
        if (added) {
            TagSeries series;
            series.key = key;
            series.firstSeenMs = ms;
            series.columns.resize(static_cast<std::size_t>(view.columns));
            view.tags.push_back(std::move(series));
        }
        return view.tags[it->second];
    };

    // whole is true only when the range covers every file's span. Only then are the files' read
    // counts added to the view, since only then do they describe what was read.
    const bool whole = m_span && firstMs <= m_span->firstMs && lastMs >= m_span->lastMs;
    log::LoggedFrame frame;
    KeyValue values[2];
    std::uint64_t sinceCheck = 0;
    for (std::size_t f = 0; f < m_files.size() && !view.cancelled; ++f) {
        log::LogFileReader& file = *m_files[f];
        const auto& span = m_spans[f];
        if (!span) {
            view.counts += file.counts();  // read to its end already
            continue;
        }
        if (span->lastMs < view.firstMs || span->firstMs > view.lastMs)
            continue;
        // A file that starts inside the range is read from its first byte. One that starts before
        // the range is bisected to the range start with seekTime.
        if (span->firstMs >= view.firstMs)
            file.seekOffset(0);
        else
            file.seekTime(view.firstMs);
        while (file.next(frame)) {
            const std::int64_t ms = frame.arrivalMs();
            if (ms > view.lastMs)
                break;  // in time order: nothing later is in range
            // The cancel flag is read once every 65536 frames, which keeps the atomic load off the
            // per-frame path. Setting view.cancelled also ends the loop over the remaining files.
            if (++sinceCheck == 65536) {
                sinceCheck = 0;
                if (cancel != nullptr && cancel->load(std::memory_order_relaxed)) {
                    view.cancelled = true;
                    break;
                }
            }
            // A frame earlier than view.firstMs gets -1 here and is skipped.
            const int column = columnOf(ms, view.firstMs, view.lastMs, view.columns);
            if (column < 0)
                continue;
            ++view.frames;
            const int n = frameValues(frame.text, values);
            for (int i = 0; i < n; ++i) {
                TagSeries& series = seriesOf(values[i].key, ms);
                // firstSeenMs is lowered when a later file brings an earlier time for the same
                // key.
                series.firstSeenMs = std::min(series.firstSeenMs, ms);
                ++series.values;
                series.columns[static_cast<std::size_t>(column)].add(values[i].value);
                view.lowest = std::min<int>(view.lowest, values[i].value);
                view.highest = std::max<int>(view.highest, values[i].value);
            }
        }
        if (whole)
            view.counts += file.counts();
    }
    // When nothing was drawn, lowest is still 255 and highest 0, so both are set to 0.
    if (view.lowest > view.highest)
        view.lowest = view.highest = 0;

    // Places and colours: the order given, then first appearance.
    std::unordered_map<std::string, std::size_t> given;
    for (std::size_t i = 0; i < order.size(); ++i)
        given.emplace(order[i], i);
    // A key's place is its index in order, or order.size() if it is not there. Given keys
    // therefore sort first, in their given order, and the rest follow by firstSeenMs.
    auto place = [&](const TagSeries& s) {
        const auto it = given.find(s.key);
        return it != given.end() ? it->second : order.size();
    };
    std::stable_sort(view.tags.begin(), view.tags.end(), [&](const TagSeries& a, const TagSeries& b) {
        const std::size_t pa = place(a), pb = place(b);
        return pa != pb ? pa < pb : a.firstSeenMs < b.firstSeenMs;
    });
    // Given keys keep the colour of their index in order, so a zoomed view paints them as the
    // whole view did. The other keys take colours from order.size() onwards, in sorted order. For
    // example, with order {A, B} and a new key C, A gets colour 0, B gets 1 and C gets 2.
    std::size_t next = order.size();
    for (TagSeries& s : view.tags) {
        const std::size_t p = place(s);
        s.colour = keyColour(p < order.size() ? p : next++);
    }
    return view;
}

std::optional<OverviewSource::Found> OverviewSource::find(std::string_view key, std::int64_t fromMs,
                                                          std::int64_t toMs, int value, std::int64_t atMs)
{
    std::optional<Found> best;
    std::int64_t bestValueMiss = 0, bestTimeMiss = 0;
    log::LoggedFrame frame;
    KeyValue values[2];
    for (std::size_t f = 0; f < m_files.size(); ++f) {
        const auto& span = m_spans[f];
        // Only files whose span overlaps [fromMs, toMs] are searched; each is bisected to fromMs
        // and read while frames stay within toMs.
        if (!span || span->lastMs < fromMs || span->firstMs > toMs)
            continue;
        log::LogFileReader& file = *m_files[f];
        file.seekTime(fromMs);
        while (file.next(frame) && frame.arrivalMs() <= toMs) {
            const int n = frameValues(frame.text, values);
            for (int i = 0; i < n; ++i) {
                if (values[i].key != key)
                    continue;
                const std::int64_t valueMiss = std::abs(values[i].value - value);
                const std::int64_t timeMiss = std::abs(frame.arrivalMs() - atMs);
                // A smaller value miss wins, and on a tie the frame nearer atMs wins. On a full
                // tie, the first frame found stays. For example, looking for value 60, a 58 at 10
                // ms off beats a 63 at 0 ms off.
                if (!best || valueMiss < bestValueMiss || (valueMiss == bestValueMiss && timeMiss < bestTimeMiss)) {
                    best = Found{frame, values[i].key, values[i].value, m_paths[f]};
                    bestValueMiss = valueMiss;
                    bestTimeMiss = timeMiss;
                }
            }
        }
    }
    return best;
}

}  // namespace varno::overview
