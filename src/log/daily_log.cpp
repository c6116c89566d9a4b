/*
 * Opens the day's minute file and writes the log header into it, keeping its path, its day text
 * and its opening second. newDay() decides from a frame's arrival second whether the file must be
 * renewed. write() appends the pending batch in one call.
 */
#include "log/daily_log.h"

#include "log/frame_log.h"
#include "log/log_lines.h"
#include "log/minute_file.h"

namespace varno::log {

std::optional<std::string> DailyLog::open()
{
    m_file.close();
    const std::int64_t now = m_clock.nowSeconds();
    const MinuteFile opened = openMinuteFile(m_file, m_directory, m_clock, now, m_name);
    m_path = opened.path;
    // The held note is kept even when the opening fails.
    m_heldNote = log::heldNote(opened);
    if (opened.result != LogResult::Ok)
        return failureMessage(kOpenFailedText, m_path, opened.result, m_file.lastErrno());
    if (const LogResult result = m_file.append(kLogHeader); result != LogResult::Ok)
        return failureMessage(kWriteFailedText, m_path, result, m_file.lastErrno());
    // The opening second and day are kept only once the header is written; the cached second is
    // reset because it belonged to the previous day.
    m_openTime = now;
    m_day = formatLocalTime(m_clock, now, kDayFormat);
    m_sameDaySecond = kNoSecond;
    return std::nullopt;
}

bool DailyLog::newDay(ClockReading at) const
{
    // Frames come many to a second: its day is looked up once.
    if (at.seconds == m_sameDaySecond)
        return false;
    const bool renew = newLogDay(m_clock, at.seconds, m_day, m_openTime).has_value();
    if (!renew)
        m_sameDaySecond = at.seconds;
    return renew;
}

std::optional<std::string> DailyLog::write()
{
    if (m_pending.empty())
        return std::nullopt;
    const LogResult result = m_file.append(m_pending);
    // The batch is cleared even on failure, so a failed batch is dropped rather than written
    // again.
    m_pending.clear();
    if (result != LogResult::Ok)
        return failureMessage(kWriteFailedText, m_path, result, m_file.lastErrno());
    return std::nullopt;
}

}  // namespace varno::log
