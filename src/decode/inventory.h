#pragma once
// Which tags a reader hears, how often and how strongly. The chart tells at
// most eight tags apart and the fields show only the last frame; with forty
// tags in range the operator needs one line per tag: its frames, its P1 (last,
// lowest, highest, mean), when it was first and last heard, and its rate now.
// A reader in a warehouse hears thousands of tags, so each frame costs one
// hash look-up and a few additions whatever their number, and nothing is
// allocated for a tag once it is known; the rate comes from one-second
// buckets of the frames' arrival times, so no frame is kept.
//
// The inventory counts what the log would record of a reader frame: it is fed
// after the tag filter, with the frame's arrival time, never with the time it
// is handled. Debug frames name a tag but carry no reader and two values:
// they are not counted. The window's table and a headless run's inventory
// file are views of the same records.
//
// Threads: one thread at a time (the window's, or the headless run's).

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "decode/frame_fields.h"
#include "log/clock.h"

namespace varno::decode {

// The rate is counted over this many whole seconds.
inline constexpr int kRateSeconds = 10;
// A tag not heard for this long is quiet (the table greys it).
inline constexpr std::int64_t kQuietAfterMs = 10000;

// Milliseconds since 1970 of a clock reading.
inline std::int64_t millisOf(log::ClockReading at)
{
    return at.seconds * 1000 + at.milliseconds;
}

// One tag as heard so far.
class TagRecord {
public:
    explicit TagRecord(std::string_view tagId) : m_tagId(tagId) {}

    const std::string& tagId() const { return m_tagId; }
    const std::string& readerId() const { return m_readerId; }  // of its last frame
    std::uint64_t frames() const { return m_frames; }
    std::int32_t lastP1() const { return m_lastP1; }
    std::int32_t minP1() const { return m_minP1; }
    std::int32_t maxP1() const { return m_maxP1; }
    // The mean P1 in tenths, rounded half away from zero: 1502 is 150.2.
    std::int64_t meanP1Tenths() const;
    log::ClockReading firstSeen() const { return m_firstSeen; }
    log::ClockReading lastSeen() const { return m_lastSeen; }

    // Frames per second over the kRateSeconds whole seconds before the second
    // of `now`: steady while the tag keeps its pace, down to 0 ten seconds
    // after it fell silent.
    double rate(log::ClockReading now) const { return static_cast<double>(framesForRate(now)) / kRateSeconds; }
    // The frames that rate counts.
    std::uint64_t framesForRate(log::ClockReading now) const;
    // Not heard for kQuietAfterMs at `now`.
    bool quiet(log::ClockReading now) const { return millisOf(now) - millisOf(m_lastSeen) >= kQuietAfterMs; }

    void add(std::string_view readerId, std::int32_t p1, log::ClockReading at);

private:
    friend class Inventory;

    // Frames per arrival second, for the seconds m_newestSecond - 15 to
    // m_newestSecond, at index second % 16: the ten counted and the current
    // one fit, and the index is a mask.
    static constexpr std::int64_t kBuckets = 16;

    std::string m_tagId;
    std::string m_readerId;
    std::uint64_t m_frames = 0;
    std::int32_t m_lastP1 = 0;
    std::int32_t m_minP1 = 0;
    std::int32_t m_maxP1 = 0;
    std::int64_t m_sumP1 = 0;
    log::ClockReading m_firstSeen;
    log::ClockReading m_lastSeen;
    std::array<std::uint32_t, kBuckets> m_perSecond{};
    std::int64_t m_newestSecond = 0;
    bool m_changed = false;  // listed in the inventory's changes since they were last taken
};

class Inventory {
public:
    // A reader frame whose tag passed the filter, arrived at `at`.
    void add(const ReaderFields& fields, log::ClockReading at);

    // Any frame as the decoders take it ("[" + text + "]"), with the tag
    // filter as it stands: counted when it is a reader frame whose tag passes
    // (every tag does while the filter is off). For a reader of the stream
    // that does not decode the frame itself (raw text mode, a headless run
    // writing raw lines). True when it was counted.
    bool addFrame(std::string_view bracketed, log::ClockReading at, bool filterOn, std::uint32_t filterLow,
                  std::uint32_t filterHigh);

    std::size_t size() const { return m_records.size(); }
    bool empty() const { return m_records.empty(); }
    // The tags in the order they were first heard; an index stays the same
    // tag until clear().
    const TagRecord& operator[](std::size_t index) const { return m_records[index]; }
    // The index of a tag, or npos.
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);
    std::size_t find(std::string_view tagId) const;

    // The indices of the tags changed since the last call (new ones
    // included), each once, into `out` (emptied first).
    void takeChanged(std::vector<std::size_t>& out);
    // Counts the clear() calls, so that a view knows its rows are gone.
    std::uint64_t generation() const { return m_generation; }

    // Forgets every tag.
    void clear();

    // The indices of the tags by identifier, in byte order.
    std::vector<std::size_t> byTagId() const;

private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };

    std::vector<TagRecord> m_records;
    std::unordered_map<std::string, std::size_t, Hash, std::equal_to<>> m_indexOf;
    std::vector<std::size_t> m_changed;
    std::uint64_t m_generation = 0;
};

}  // namespace varno::decode
