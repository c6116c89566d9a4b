#pragma once
// A day at once: every tag's values against the wall-clock time of one or
// more logs, reduced to the pixel columns that will show them. A day at a
// reader's pace is tens of millions of frames, far more than any picture has
// points, and a spreadsheet chokes on it; the overview reads the files once,
// a line at a time, and keeps for each tag and each column only the lowest and
// the highest value (so a single frame that stood out still shows), with the
// frame counts and the span.
//
// Zoomed views read again only the part of each file in their time range: a
// file's lines are in time order, so its reader finds where a time starts by
// bisection over the file's offsets (LogFileReader::seekTime), which is the
// index by time; nothing of the frames is kept between views.
//
// Values are what the chart plots: a reader frame's P1 under its tag, a debug
// frame's P1 and P2 under the keys "tag/1" and "tag/2". Colours follow the
// legend's for the first keys (in order of first appearance), then a palette.
//
// Threads: none of its own; a build runs on the thread that calls it and
// stops early when its `cancel` flag is set from another.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "log/clock.h"
#include "log/log_reader.h"

namespace varno::overview {

// Per pixel column, the lowest and highest value seen; a column nothing fell
// into has low > high.
struct Column {
    std::uint8_t low = 255;
    std::uint8_t high = 0;
    bool empty() const { return low > high; }
    void add(std::uint8_t value)
    {
        low = value < low ? value : low;
        high = value > high ? value : high;
    }
};

// Which column of `columns` over [firstMs, lastMs] a time falls into; -1
// outside. The last millisecond belongs to the last column.
int columnOf(std::int64_t ms, std::int64_t firstMs, std::int64_t lastMs, int columns);
// The time at the left edge of `column`.
std::int64_t columnStartMs(int column, std::int64_t firstMs, std::int64_t lastMs, int columns);

struct TagSeries {
    std::string key;              // the legend key: tag identifier, or "tag/1", "tag/2"
    std::uint32_t colour = 0;     // COLORREF 0x00BBGGRR
    std::uint64_t values = 0;     // values counted in the view's range
    std::int64_t firstSeenMs = 0; // in the view's range
    std::vector<Column> columns;
};

struct Overview {
    std::int64_t firstMs = 0;  // the time range shown
    std::int64_t lastMs = 0;
    int columns = 0;
    std::vector<TagSeries> tags;  // by first appearance (the whole span's order for a zoomed view)
    std::uint64_t frames = 0;     // frames in the range
    log::LogReadCounts counts;    // for a whole pass: what the files held besides frames
    int lowest = 255;             // the values' range, 0 and 0 when nothing was drawn
    int highest = 0;
    bool cancelled = false;

    bool empty() const { return frames == 0; }
};

// The colour of the `index`th key by first appearance: the legend's eight
// (yellow, light blue, green ...), then a palette of hues that stay apart.
std::uint32_t keyColour(std::size_t index);

// The values one frame adds under their keys, as the chart would plot them
// (nothing for a reader frame of no reader length).
struct KeyValue {
    std::string key;
    std::uint8_t value = 0;
};
int frameValues(std::string_view text, KeyValue (&out)[2]);

// One pass over a set of logs.
class OverviewSource {
public:
    OverviewSource(std::vector<std::string> paths, const log::Clock& clock = log::systemClock());

    struct Failure {
        std::string path;
        int error = 0;  // errno
    };
    // Opens the files and reads their spans (head and tail only).
    std::optional<Failure> open();
    // The whole span of the files; nothing when they hold no frame.
    std::optional<log::TimeSpan> span() const { return m_span; }

    // The view of [firstMs, lastMs] in `columns` columns; `order` gives the
    // keys their colours and places (a zoomed view keeps the whole span's;
    // keys it lacks come after them). Reads only that range of each file.
    Overview build(std::int64_t firstMs, std::int64_t lastMs, int columns,
                   const std::vector<std::string>& order = {}, const std::atomic<bool>* cancel = nullptr);

    // The frame of `key` within [fromMs, toMs] whose value is nearest `value`
    // (then nearest `atMs`): what a click on the drawing points at.
    struct Found {
        log::LoggedFrame frame;
        std::string key;
        int value = 0;
        std::string path;
    };
    std::optional<Found> find(std::string_view key, std::int64_t fromMs, std::int64_t toMs, int value,
                              std::int64_t atMs);

private:
    std::vector<std::string> m_paths;
    const log::Clock& m_clock;
    std::vector<std::unique_ptr<log::LogFileReader>> m_files;
    std::vector<std::optional<log::TimeSpan>> m_spans;
    std::optional<log::TimeSpan> m_span;
};

}  // namespace varno::overview
