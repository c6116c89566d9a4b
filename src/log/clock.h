#pragma once
// The clock the log reads: whole seconds, seconds with milliseconds, and their
// local calendar time. Tests put a clock of their own in its place.

#include <cstdint>
#include <ctime>
#include <string>

namespace varno::log {

struct ClockReading {
    std::int64_t seconds = 0;        // since 1970
    std::uint16_t milliseconds = 0;  // 0-999
    // A monotonic clock's milliseconds, read together with the wall time: the
    // true time between two readings, whatever the wall clock did meanwhile
    // (an NTP correction steps it). -1 when the reading has none (a frame
    // recorded elsewhere, replayed from a file or received from a broker).
    std::int64_t steadyMs = -1;
};

class Clock {
public:
    virtual ~Clock() = default;
    virtual std::int64_t nowSeconds() const = 0;
    // The wall time with its milliseconds, and the monotonic reading beside it.
    virtual ClockReading nowMillis() const = 0;
    // Local calendar time of `seconds`; false when it cannot be converted.
    virtual bool toLocal(std::int64_t seconds, std::tm& out) const = 0;
};

// The machine's clock and time zone.
const Clock& systemClock();

// strftime of the local time of `seconds` into a 128-byte buffer; empty when the
// conversion fails.
std::string formatLocalTime(const Clock& clock, std::int64_t seconds, const char* format);

}  // namespace varno::log
