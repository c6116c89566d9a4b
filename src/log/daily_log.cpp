#include "log/daily_log.h"

#include "log/frame_log.h"
#include "log/log_lines.h"

namespace varno::log {

std::optional<std::string> DailyLog::open()
{
    m_file.close();
    const std::int64_t now = m_clock.nowSeconds();
    m_path = m_directory + "/" + logFileName(m_clock, now);
    if (const LogResult result = m_file.open(m_path); result != LogResult::Ok)
        return failureMessage(kOpenFailedText, m_path, result, m_file.lastErrno());
    if (const LogResult result = m_file.append(kLogHeader); result != LogResult::Ok)
        return failureMessage(kWriteFailedText, m_path, result, m_file.lastErrno());
    m_openTime = now;
    m_day = formatLocalTime(m_clock, now, kDayFormat);
    return std::nullopt;
}

bool DailyLog::newDay(ClockReading at) const
{
    return newLogDay(m_clock, at.seconds, m_day, m_openTime).has_value();
}

std::optional<std::string> DailyLog::write()
{
    if (m_pending.empty())
        return std::nullopt;
    const LogResult result = m_file.append(m_pending);
    m_pending.clear();
    if (result != LogResult::Ok)
        return failureMessage(kWriteFailedText, m_path, result, m_file.lastErrno());
    return std::nullopt;
}

}  // namespace varno::log
