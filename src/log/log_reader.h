#pragma once
// Reading VARNO's own logs back into frames. Operators keep a day's or a
// week's logs and want to replay them or see them at once; a log of a day at a
// reader's pace holds tens of millions of lines, so the reader streams: bytes
// in, frames out, a line at a time, in constant memory.
//
// What a log line gives back: the frame's text from "Trame reçue" (its
// brackets removed; Windows-1252 bytes kept as bytes) and its arrival time
// from Date, Heure and msec, read as the local time of the clock's time zone.
// Decoded lines (reader: 9 columns, debug: 10) and raw lines (4) are read
// alike; the decoded columns are not needed, since the rules decode the frame
// again. Headers (one at every opening of the file) are recognised anywhere;
// a line that is neither a header nor a frame's is skipped and counted, never
// fatal; a last line without its line end (the writer stopped, or is still
// writing it) is counted as cut and not read.
//
// A CR or LF received inside a frame was logged as a space (one line is one
// frame): the frame read back holds a space there, and nothing can tell the
// two apart any more.
//
// Local times are turned back into seconds through the clock's own
// conversion (Clock::toLocal), searched backwards: the same time zone the log
// was written with when the clock is the one that wrote it. An hour that a
// change from summer time repeats is told apart by the line's dt column (the
// seconds since the previous frame, counted in true seconds) when it has one,
// else by keeping the times in order.
//
// Threads: none of its own. A parser, a file reader or a merge is used by one
// thread at a time.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "log/clock.h"

namespace varno::log {

// One frame read back from a log.
struct LoggedFrame {
    std::string text;  // the frame's bytes, without brackets (a CR or LF received in it reads as a space)
    int kind = 351;    // 351 (link::FRAME_KIND_READER) or 352 (link::FRAME_KIND_DEBUG)
    ClockReading arrivalTime;
    std::uint64_t offset = 0;  // where its line starts in the stream (the file)

    std::int64_t arrivalMs() const { return arrivalTime.seconds * 1000 + arrivalTime.milliseconds; }
};

struct LogReadCounts {
    std::uint64_t frames = 0;     // lines read back into frames
    std::uint64_t headers = 0;    // header lines
    std::uint64_t malformed = 0;  // lines that are neither: skipped
    std::uint64_t cut = 0;        // a last line without its line end: not read

    LogReadCounts& operator+=(const LogReadCounts& other)
    {
        frames += other.frames;
        headers += other.headers;
        malformed += other.malformed;
        cut += other.cut;
        return *this;
    }
};

// Local calendar times back into seconds since 1970, through a clock's own
// conversion; cached by the minute (time zones change their offset on a
// minute's boundary).
class LocalTimes {
public:
    explicit LocalTimes(const Clock& clock) : m_clock(clock) {}

    // The instants whose local time is `civil` (seconds since 1970 of the
    // calendar time read as if it were UTC), earliest first: one, two in an
    // hour repeated by a change from summer time; in an hour skipped by the
    // change to summer time, the instant the offset before it gives.
    // Returns how many (1 or 2).
    int resolve(std::int64_t civil, std::int64_t (&instants)[2]);

    // Seconds since 1970 of a calendar date and time read as UTC.
    static std::int64_t civilSeconds(int year, int month, int day, int hour, int minute, int second);

private:
    // Local minus UTC at `instant`, in seconds; 0 when the clock cannot convert it.
    std::int64_t offsetAt(std::int64_t instant) const;

    const Clock& m_clock;
    std::int64_t m_cachedMinute = INT64_MIN;
    int m_cachedCount = 0;
    std::int64_t m_cachedOffsets[2] = {0, 0};
};

// The byte parser: bytes in, in chunks cut anywhere; each frame out as soon as
// its line is complete.
class LogParser {
public:
    // Longer lines are no log line (a frame is at most 4096 bytes): they are
    // skipped up to their line end and counted malformed, so that a file
    // without line ends cannot grow memory.
    static constexpr std::size_t kLongestLine = 16384;

    explicit LogParser(const Clock& clock = systemClock()) : m_times(clock) {}

    // Reads `bytes`, the stream's next ones, and gives each frame completed to
    // `sink(const LoggedFrame&)` (the record is reused after the call).
    template <typename Sink>
    void feed(std::string_view bytes, Sink&& sink)
    {
        const char* p = bytes.data();
        const char* const end = p + bytes.size();
        while (p < end) {
            const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
            if (nl == nullptr) {
                keepPartial(p, end);
                m_offset += static_cast<std::uint64_t>(end - p);
                return;
            }
            bool complete;
            if (m_partial.empty() && !m_overlong && !m_skipToLineStart) {
                complete = parseLine(std::string_view(p, static_cast<std::size_t>(nl - p)), m_lineStart, m_frame);
            } else {
                keepPartial(p, nl);
                complete = endOfKeptLine();
            }
            m_offset += static_cast<std::uint64_t>(nl + 1 - p);
            m_lineStart = m_offset;
            p = nl + 1;
            if (complete)
                sink(static_cast<const LoggedFrame&>(m_frame));
        }
    }

    // The end of the stream: a line still open was cut short.
    void finish();

    // Reads on from `offset` of the stream, forgetting what was kept. Unless
    // `atLineStart`, the bytes up to the next line end are skipped uncounted
    // (the middle of a line).
    void restart(std::uint64_t offset, bool atLineStart);

    const LogReadCounts& counts() const { return m_counts; }
    // Bytes fed since the start (or the offset of the last restart).
    std::uint64_t offset() const { return m_offset; }

    // One line, without its line end (a CR before it is allowed); true when it
    // is a frame's, then in `frame`. Counted like a line fed.
    bool parseLine(std::string_view text, std::uint64_t offset, LoggedFrame& frame);

private:
    void keepPartial(const char* from, const char* to);
    bool endOfKeptLine();

    LocalTimes m_times;
    LogReadCounts m_counts;
    LoggedFrame m_frame;
    std::string m_partial;           // the start of a line whose end has not come yet
    std::string m_unquoted;          // scratch for a quoted frame field
    bool m_overlong = false;         // the kept line passed kLongestLine: skipped
    bool m_skipToLineStart = false;  // after a restart in the middle of a line
    std::uint64_t m_offset = 0;
    std::uint64_t m_lineStart = 0;   // where the line being read starts
    std::int64_t m_previousMs = -1;  // the last frame's time, for an hour told twice
};

// A recorded span of time, in milliseconds since 1970.
struct TimeSpan {
    std::int64_t firstMs = 0;
    std::int64_t lastMs = 0;
};

// One log file read a chunk at a time.
class LogFileReader {
public:
    static constexpr std::size_t kChunk = 256 * 1024;

    LogFileReader(std::string path, const Clock& clock = systemClock());
    ~LogFileReader();
    LogFileReader(const LogFileReader&) = delete;
    LogFileReader& operator=(const LogFileReader&) = delete;

    // Opens the file: 0, or the errno.
    int open();
    const std::string& path() const { return m_path; }
    std::uint64_t size() const { return m_size; }

    // The next frame; false at the end of the file, or after a read failure
    // (error() then gives its errno).
    bool next(LoggedFrame& frame);
    int error() const { return m_error; }

    // Reads on from the line that starts at `offset`, or from the next line
    // when `offset` falls inside one.
    void seekOffset(std::uint64_t offset);
    // Reads on from the first frame recorded at or after `ms`, found by
    // bisection over the file (its lines are in time order).
    void seekTime(std::int64_t ms);

    // The times of the first and the last frame, from the head and the tail of
    // the file only, then reads on from the start; nothing when it holds no
    // frame, read to its end.
    std::optional<TimeSpan> span();

    // What was read since the file was opened (headers, malformed lines...).
    // Bisections and spans read some lines twice: counts are exact for one
    // pass from the start to the end.
    const LogReadCounts& counts() const { return m_parser.counts(); }

private:
    // Reads and parses the next chunk; false at the end or on failure.
    bool fill();
    // Reads on until a frame is ready; false at the end of the file.
    bool ensureReady();

    std::string m_path;
    int m_fd = -1;
    std::uint64_t m_size = 0;
    int m_error = 0;
    bool m_atEnd = false;
    LogParser m_parser;
    std::vector<char> m_buffer;
    std::vector<LoggedFrame> m_ready;  // parsed and not taken yet; records reused
    std::size_t m_readyCount = 0;
    std::size_t m_readyAt = 0;
};

}  // namespace varno::log
