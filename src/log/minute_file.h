#pragma once
// Several loggers may share one folder: services of several readers, or
// windows started from the desktop menu, which all log into the home folder.
// Each names its files after the minute it opens them, so two that open in
// the same minute (started together, or renewing their files at midnight)
// want the same file, and its lock lets only one of them have it. The
// operator can tell them apart with a name in every file name
// (VARNO_dock1_08122026_10h00.csv); without one, the minute's file held by
// another program is passed over for the next free name of that minute
// (VARNO_08122026_10h00_2.csv, _3 ...), and the logger goes on.
// One rule for the window and headless alike.
//
// Threads: any; the LogFile passed in belongs to the caller's thread.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "log/clock.h"
#include "log/log_file.h"

namespace varno::log {

// The most names a minute's file is tried under before giving up.
inline constexpr int kMostNamesPerMinute = 99;
// The longest name the operator may give.
inline constexpr std::size_t kLongestLogName = 64;

// Whether `name` may go into a file name: 1 to kLongestLogName ASCII letters,
// digits, '-' and '_'. Nothing that could leave the folder, hide the file or
// need quoting in a shell.
bool isValidLogName(std::string_view name);

// The outcome of opening the file of a minute.
struct MinuteFile {
    LogResult result = LogResult::NotOpen;  // Ok, or why the last name tried failed
    std::string fileName;                   // the name opened (or last tried)
    std::string path;                       // the folder, '/', the name
    // The names passed over because another program held them, in order.
    std::vector<std::string> held;
};

// Opens `file` under the first name of the minute of `seconds` (local time of
// `clock`) in `directory` that no other program holds: logFileName with
// `name`, then with the sequence 2, 3 ... up to kMostNamesPerMinute. Any
// failure other than the lock ends the search at once.
MinuteFile openMinuteFile(LogFile& file, const std::string& directory, const Clock& clock, std::int64_t seconds,
                          std::string_view name);

// What the operator is told when names were passed over:
// "VARNO_08122026_00h00.csv utilisé par un autre programme" (the file then
// opened is named beside it). Empty when none was.
std::string heldNote(const MinuteFile& opened);

}  // namespace varno::log
