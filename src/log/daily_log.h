#pragma once
// The log of a run without a window: the file of the day, renewed at
// midnight by the frames' own arrival times, as the window renews its own.
// Lines are added as frames are handled and written together, once per batch
// of frames taken: they waited that long in the hand-over anyway, and one
// write for a batch costs a service next to a reader far less than one per
// frame. Its file is the minute's (log/minute_file.h): named with the
// operator's name when one is given, and passed over for the next free name
// of the minute when another program holds it.
//
// Threads: one thread at a time.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "log/clock.h"
#include "log/log_file.h"

namespace varno::log {

class DailyLog {
public:
    DailyLog(const Clock& clock, std::string directory, std::string name = {})
        : m_clock(clock), m_directory(std::move(directory)), m_name(std::move(name))
    {
    }

    // Opens the file named after now; the failure message when it fails.
    std::optional<std::string> open();
    // The names the last open() passed over because another program held
    // them (heldNote); empty when it took the minute's first name.
    const std::string& heldNote() const { return m_heldNote; }

    // Whether a frame that arrived at `at` belongs to a new day's file.
    bool newDay(ClockReading at) const;

    void add(const std::string& line) { m_pending += line; }

    // Writes what was added, whole lines only: on a failure the file is cut
    // back to where the batch began.
    std::optional<std::string> write();

    void close() { m_file.close(); }
    const std::string& path() const { return m_path; }

private:
    const Clock& m_clock;
    const std::string m_directory;
    const std::string m_name;
    LogFile m_file;
    std::string m_path;
    std::string m_heldNote;
    std::string m_pending;
    std::string m_day;
    std::int64_t m_openTime = 0;
    static constexpr std::int64_t kNoSecond = INT64_MIN;
    mutable std::int64_t m_sameDaySecond = kNoSecond;  // the last second found in the file's day
};

}  // namespace varno::log
