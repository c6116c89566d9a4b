/*
 * Parses a time the operator typed into milliseconds since 1970, using small cursor helpers that
 * each advance a shared position and report success. A date is read first only when a '/' comes
 * before any ':'. Otherwise the date comes from referenceMs in the clock's zone. The civil time is
 * then turned into an instant through log::LocalTimes.
 */
#include "replay/typed_time.h"

#include <ctime>

#include "log/log_reader.h"

namespace varno::replay {

namespace {

// Reads one to `most` digits at `at`, moving it on.
bool number(std::string_view text, std::size_t& at, int most, int& value)
{
    value = 0;
    int count = 0;
    // At most `most` digits are read: with 2, "123" gives 12 and leaves the cursor on the 3, which
    // then fails the end check.
    while (at < text.size() && count < most && text[at] >= '0' && text[at] <= '9') {
        value = value * 10 + (text[at++] - '0');
        ++count;
    }
    return count > 0;
}

bool literal(std::string_view text, std::size_t& at, char c)
{
    if (at < text.size() && text[at] == c) {
        ++at;
        return true;
    }
    return false;
}

void skipBlanks(std::string_view text, std::size_t& at)
{
    while (at < text.size() && text[at] == ' ')
        ++at;
}

}  // namespace

std::optional<std::int64_t> parseTypedTime(std::string_view text, const log::Clock& clock, std::int64_t referenceMs)
{
    std::size_t at = 0;
    skipBlanks(text, at);
    int day = 0, month = 0, year = 0;
    bool dated = false;
    // A date first when a '/' comes before any ':'.
    const std::size_t slash = text.find('/');
    const std::size_t colon = text.find(':');
    if (slash != std::string_view::npos && (colon == std::string_view::npos || slash < colon)) {
        if (!number(text, at, 2, day) || !literal(text, at, '/') || !number(text, at, 2, month)
            || !literal(text, at, '/') || !number(text, at, 4, year))
            return std::nullopt;
        dated = true;
        skipBlanks(text, at);
    } else {
        std::tm tm{};
        if (!clock.toLocal(referenceMs / 1000, tm))
            return std::nullopt;
        day = tm.tm_mday;
        month = tm.tm_mon + 1;
        year = tm.tm_year + 1900;
    }
    int hour = 0, minute = 0, second = 0;
    // A time is required when no date was typed; after a date it is optional and defaults to
    // 00:00:00, as in "08/12/2026".
    if (at < text.size() || !dated) {
        if (!number(text, at, 2, hour) || !literal(text, at, ':') || !number(text, at, 2, minute))
            return std::nullopt;
        if (literal(text, at, ':') && !number(text, at, 2, second))
            return std::nullopt;
    }
    skipBlanks(text, at);
    // Days are checked only against 1 to 31, so any such day passes for every month.
    if (at != text.size() || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    log::LocalTimes times(clock);
    std::int64_t instants[2];
    times.resolve(log::LocalTimes::civilSeconds(year, month, day, hour, minute, second), instants);
    // Of the two instants resolve writes, the first is returned, scaled from seconds to
    // milliseconds.
    return instants[0] * 1000;
}

}  // namespace varno::replay
