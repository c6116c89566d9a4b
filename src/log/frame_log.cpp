/*
 * Derives the columns of a frame's log line: elapsed times since the first frame and since the
 * previous one, date text cached per second, and the line formats for reader, debug and raw
 * frames. It also judges whether a frame's arrival starts a new log day.
 */
#include "log/frame_log.h"

namespace varno::log {

TimeColumns FrameTimes::step(ClockReading at)
{
    TimeColumns columns;
    // A lastFrameTime of -1 means no frame has been seen yet. The first frame only records the
    // origin, and its t and dt keep TimeColumns' defaults.
    if (lastFrameTime == -1) {
        firstFrameTime = at.seconds;
        firstFrameMillis = at.milliseconds;
        firstFrameSteadyMs = at.steadyMs;
    } else {
        columns.t = elapsedBetween({firstFrameTime, firstFrameMillis, firstFrameSteadyMs}, at);
        columns.dt = elapsedBetween({lastFrameTime, lastFrameMillis, lastFrameSteadyMs}, at);
    }
    // The previous frame's time is updated on every step, so dt always spans consecutive frames.
    lastFrameTime = at.seconds;
    lastFrameMillis = at.milliseconds;
    lastFrameSteadyMs = at.steadyMs;
    return columns;
}

std::string_view DateTimeText::of(const Clock& clock, std::int64_t seconds)
{
    // Frames come many to a second, so the text is formatted again only when the clock or the
    // second changes; the returned view stays valid until the next change.
    if (m_clock != &clock || m_seconds != seconds) {
        m_text = formatLocalTime(clock, seconds, kDateTimeFormat);
        m_clock = &clock;
        m_seconds = seconds;
    }
    return m_text;
}

std::string readerFrameLine(std::string_view dateTime, ClockReading at, const TimeColumns& times,
                            std::string_view bracketed, const decode::ReaderFields& fields)
{
    return readerLine(bracketed, dateTime, at.milliseconds, fields.readerId, fields.tagId, times, fields.p1Value);
}

std::string debugFrameLine(std::string_view dateTime, ClockReading at, const TimeColumns& times,
                           std::string_view bracketed, const decode::DebugFields& fields)
{
    return debugLine(bracketed, dateTime, at.milliseconds, fields.tagId, times, fields.p1Value, fields.p2Value);
}

std::string rawFrameLine(std::string_view dateTime, ClockReading at, std::string_view bracketed)
{
    return rawLine(bracketed, dateTime, at.milliseconds);
}

std::optional<std::string> newLogDay(const Clock& clock, std::int64_t arrival, std::string_view openDay,
                                     std::int64_t openTime)
{
    std::string day = formatLocalTime(clock, arrival, kDayFormat);
    // A frame stamped before the file's opening second never renews it, even if its day text
    // differs. For example, with openTime 1000, an arrival at 990 returns nullopt. Otherwise a
    // differing day text is returned as the new day.
    if (day == openDay || arrival < openTime)
        return std::nullopt;
    return day;
}

}  // namespace varno::log
