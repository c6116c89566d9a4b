/*
 * Keeps per-tag statistics for reader frames. Inventory maps each tag identifier to an index in a
 * vector of TagRecord and feeds each frame to that record's add(). It lists each changed index
 * once until takeChanged() collects the list. TagRecord keeps running sums and a ring of 16
 * one-second counters that framesForRate() reads.
 */
#include "decode/inventory.h"

#include <algorithm>

#include "decode/frame_rules.h"

namespace varno::decode {

std::int64_t TagRecord::meanP1Tenths() const
{
    if (m_frames == 0)
        return 0;
    const auto frames = static_cast<std::int64_t>(m_frames);
    // Example: 4 frames summing to 1 give twice = 20, and (20 + 4) / 8 = 3, so 0.25 is rounded to
    // 0.3. A sum of -1 gives -3.
    const std::int64_t twice = 20 * m_sumP1;  // twice the tenths: the half is rounded away from zero
    return twice >= 0 ? (twice + frames) / (2 * frames) : -((-twice + frames) / (2 * frames));
}

std::uint64_t TagRecord::framesForRate(log::ClockReading now) const
{
    if (m_frames == 0)
        return 0;
    // Buckets older than m_newestSecond - 15 may have been reused, so the window stops there, and
    // the current second of `now` is left out. Example: with now at 100 and newest at 98, seconds
    // 90 to 98 are read.
    const std::int64_t from = std::max(now.seconds - kRateSeconds, m_newestSecond - (kBuckets - 1));
    const std::int64_t to = std::min(now.seconds - 1, m_newestSecond);
    std::uint64_t frames = 0;
    for (std::int64_t second = from; second <= to; ++second)
        frames += m_perSecond[static_cast<std::size_t>(second & (kBuckets - 1))];
    return frames;
}

void TagRecord::add(std::string_view readerId, std::int32_t p1, log::ClockReading at)
{
    const std::int64_t second = at.seconds;
    // The first frame seeds min, max and the newest second, so neither bucket branch below runs
    // for it.
    if (m_frames == 0) {
        m_firstSeen = at;
        m_minP1 = m_maxP1 = p1;
        m_newestSecond = second;
    } else {
        m_minP1 = std::min(m_minP1, p1);
        m_maxP1 = std::max(m_maxP1, p1);
    }
    if (second > m_newestSecond) {
        // The seconds between the newest one and this one heard nothing.
        const std::int64_t last = std::min(second, m_newestSecond + kBuckets);
        for (std::int64_t s = m_newestSecond + 1; s <= last; ++s)
            m_perSecond[static_cast<std::size_t>(s & (kBuckets - 1))] = 0;
        m_newestSecond = second;
    } else if (second <= m_newestSecond - kBuckets) {
        // The clock was set back further than the buckets reach: count anew.
        m_perSecond.fill(0);
        m_newestSecond = second;
    }
    // A frame up to 15 seconds older than the newest lands in its own old bucket and leaves
    // m_newestSecond unchanged.
    ++m_perSecond[static_cast<std::size_t>(second & (kBuckets - 1))];

    ++m_frames;
    m_lastP1 = p1;
    m_sumP1 += p1;
    m_readerId.assign(readerId);  // a few bytes: within the string's own storage
    m_lastSeen = at;
}

void Inventory::add(const ReaderFields& fields, log::ClockReading at)
{
    // The transparent Hash with std::equal_to<> lets the look-up take the string_view without
    // building a std::string.
    auto found = m_indexOf.find(std::string_view(fields.tagId));
    if (found == m_indexOf.end()) {
        found = m_indexOf.emplace(fields.tagId, m_records.size()).first;
        m_records.emplace_back(fields.tagId);
        // Room for every tag in the list of changes: a known tag's frame
        // never makes it grow.
        if (m_changed.capacity() < m_records.size())
            m_changed.reserve(2 * m_records.size());
    }
    // Records are only appended until clear(), so the mapped index stays valid.
    TagRecord& record = m_records[found->second];
    record.add(fields.readerId, fields.p1Value, at);
    // The flag keeps each index in m_changed at most once between takeChanged() calls.
    if (!record.m_changed) {
        record.m_changed = true;
        m_changed.push_back(found->second);
    }
}

bool Inventory::addFrame(std::string_view bracketed, log::ClockReading at, bool filterOn, std::uint32_t filterLow,
                         std::uint32_t filterHigh)
{
    if (classifyFrame(bracketed) != FrameClass::Reader)
        return false;
    // Returns false for a frame that is not a reader frame, one cutReaderFrame refuses, or one
    // whose tag the active filter rejects.
    const std::optional<ReaderFields> fields = cutReaderFrame(bracketed);
    if (!fields || (filterOn && !passesTagFilter(fields->tagId, filterLow, filterHigh)))
        return false;
    add(*fields, at);
    return true;
}

std::size_t Inventory::find(std::string_view tagId) const
{
    const auto found = m_indexOf.find(tagId);
    return found == m_indexOf.end() ? npos : found->second;
}

void Inventory::takeChanged(std::vector<std::size_t>& out)
{
    // Copied rather than swapped: the list keeps its room.
    out.assign(m_changed.begin(), m_changed.end());
    m_changed.clear();
    // Clearing the flags lets a tag's next frame list its index again.
    for (const std::size_t index : out)
        m_records[index].m_changed = false;
}

void Inventory::clear()
{
    m_records.clear();
    m_indexOf.clear();
    m_changed.clear();
    // The counter changes so that a view holding indices knows they no longer name the same tags.
    ++m_generation;
}

std::vector<std::size_t> Inventory::byTagId() const
{
    std::vector<std::size_t> order(m_records.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    // Identifiers are unique keys of m_indexOf, so no two entries tie.
    std::sort(order.begin(), order.end(),
              [this](std::size_t a, std::size_t b) { return m_records[a].tagId() < m_records[b].tagId(); });
    return order;
}

}  // namespace varno::decode
