/*
 * Picks and opens the log file of one minute, stepping through sequence numbers while another
 * program holds each name, and records every name passed over. heldNote turns that record into the
 * sentence shown to the operator. isValidLogName checks the operator's name before it goes into
 * any file name.
 */
#include "log/minute_file.h"

#include "log/log_lines.h"

namespace varno::log {

bool isValidLogName(std::string_view name)
{
    if (name.empty() || name.size() > kLongestLogName)
        return false;
    // Each character must be an ASCII letter or digit, '-' or '_'. A space, a '.' or a '/' fails
    // the whole name at once.
    for (const char c : name) {
        const bool allowed =
            (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '_';
        if (!allowed)
            return false;
    }
    return true;
}

MinuteFile openMinuteFile(LogFile& file, const std::string& directory, const Clock& clock, std::int64_t seconds,
                          std::string_view name)
{
    MinuteFile opened;
    // Sequence 1 is the name without a suffix. Any result other than Locked ends the loop, whether
    // Ok or another failure. If all 99 names are held, the result is Locked and all of them are in
    // held.
    for (int sequence = 1; sequence <= kMostNamesPerMinute; ++sequence) {
        opened.fileName = logFileName(clock, seconds, name, sequence);
        opened.path = directory + "/" + opened.fileName;
        opened.result = file.open(opened.path);
        if (opened.result != LogResult::Locked)
            break;
        opened.held.push_back(opened.fileName);
    }
    return opened;
}

std::string heldNote(const MinuteFile& opened)
{
    if (opened.held.empty())
        return {};
    std::string note;
    // Joins the names with ", ", so {a, b} gives "a, b".
    for (const std::string& held : opened.held)
        note.append(note.empty() ? "" : ", ").append(held);
    // failureReason's phrase for the lock, in the plural when several were held.
    return note + (opened.held.size() == 1 ? " utilisé par un autre programme" : " utilisés par d'autres programmes");
}

}  // namespace varno::log
