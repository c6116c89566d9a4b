#pragma once
// Several logs as one stream in time order. A day's or a week's files are
// looked at together: one file per opening of the log, per day, per logger.
// Files of one logger follow each other in time, but two loggers' files
// overlap, and the operator names the files in any order; the frames come
// out by arrival time across all of them (a tie keeps the order the files
// were named in).
//
// Only the files whose frames have begun are read: each file's span is taken
// from its head and tail first, and a file is read from once the stream
// reaches its first frame. Memory is one chunk per file being read.
//
// Threads: none of its own; one thread at a time.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "log/clock.h"
#include "log/log_reader.h"

namespace varno::log {

class LogMerge {
public:
    LogMerge(std::vector<std::string> paths, const Clock& clock = systemClock());
    ~LogMerge();
    LogMerge(const LogMerge&) = delete;
    LogMerge& operator=(const LogMerge&) = delete;

    struct OpenFailure {
        std::string path;
        int error = 0;  // errno
    };
    // Opens every file and reads their spans; the first file that cannot be
    // opened, when one cannot.
    std::optional<OpenFailure> open();

    // The next frame in time order; false at the end of every file.
    bool next(LoggedFrame& frame);

    // Reads on from the first frame recorded at or after `ms`.
    void seekTime(std::int64_t ms);

    // From the first frame of all the files to the last; nothing when none holds a frame.
    std::optional<TimeSpan> span() const { return m_span; }

    // Summed over the files, since open() or the last seekTime.
    LogReadCounts counts() const;
    // A file whose reading failed (after it opened), when one did.
    std::optional<OpenFailure> readFailure() const;

private:
    struct Head;
    // Starts reading the files whose first frame is due by `ms`.
    void activateUpTo(std::int64_t ms);
    void pushHead(std::size_t file);

    std::vector<std::string> m_paths;
    const Clock& m_clock;
    std::vector<std::unique_ptr<LogFileReader>> m_files;
    std::vector<std::optional<TimeSpan>> m_fileSpans;
    std::optional<TimeSpan> m_span;
    std::vector<std::size_t> m_waiting;  // files not read from yet, latest first
    std::vector<Head> m_heads;           // a heap: each file being read, its next frame
};

}  // namespace varno::log
