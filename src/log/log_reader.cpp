#include "log/log_reader.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "decode/frame_fields.h"

namespace varno::log {

namespace {

constexpr int kReaderKind = 351;  // link::FRAME_KIND_READER; link/ sits above log/
constexpr int kDebugKind = 352;   // link::FRAME_KIND_DEBUG
// A debug frame as the assembler cuts it: 16 characters holding a sign.
constexpr std::size_t kDebugLength = 16;

// Decoded lines have 9 (reader) or 10 (debug) columns, raw ones 4; more is no line of ours.
constexpr int kMostFields = 10;

struct Fields {
    std::string_view at[kMostFields];
    int count = 0;
};

// Cuts a line at its semicolons as the log writes it: a field holding ';' or
// '"' is quoted, its quotes doubled. The first field (the frame) is unquoted
// into `scratch` when it must be; the others are only skipped over.
bool splitFields(std::string_view line, Fields& out, std::string& scratch)
{
    std::size_t i = 0;
    out.count = 0;
    for (;;) {
        if (out.count == kMostFields)
            return false;
        if (i < line.size() && line[i] == '"') {
            std::size_t j = i + 1;
            bool doubled = false;
            std::size_t close;
            for (;;) {
                close = line.find('"', j);
                if (close == std::string_view::npos)
                    return false;  // never closed
                if (close + 1 < line.size() && line[close + 1] == '"') {
                    doubled = true;
                    j = close + 2;
                    continue;
                }
                break;
            }
            std::string_view content = line.substr(i + 1, close - i - 1);
            if (out.count == 0 && doubled) {
                scratch.clear();
                for (std::size_t k = 0; k < content.size(); ++k) {
                    scratch.push_back(content[k]);
                    if (content[k] == '"')
                        ++k;  // the second quote of a pair
                }
                content = scratch;
            }
            out.at[out.count++] = content;
            i = close + 1;
            if (i == line.size())
                return true;
            if (line[i] != ';')
                return false;  // text after a closing quote
            ++i;
        } else {
            const std::size_t semicolon = line.find(';', i);
            if (semicolon == std::string_view::npos) {
                out.at[out.count++] = line.substr(i);
                return true;
            }
            out.at[out.count++] = line.substr(i, semicolon - i);
            i = semicolon + 1;
        }
    }
}

bool digits(std::string_view text, std::size_t from, std::size_t count, int& value)
{
    value = 0;
    for (std::size_t i = from; i < from + count; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    return true;
}

// "%d.%03d" of an elapsed time, either part possibly negative, in milliseconds.
std::optional<std::int64_t> elapsedMs(std::string_view text)
{
    const std::size_t dot = text.find('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 >= text.size())
        return std::nullopt;
    auto part = [](std::string_view t) -> std::optional<std::int64_t> {
        bool negative = false;
        if (!t.empty() && t[0] == '-') {
            negative = true;
            t.remove_prefix(1);
        }
        if (t.empty() || t.size() > 12)
            return std::nullopt;
        std::int64_t v = 0;
        for (const char c : t) {
            if (c < '0' || c > '9')
                return std::nullopt;
            v = v * 10 + (c - '0');
        }
        return negative ? -v : v;
    };
    const auto seconds = part(text.substr(0, dot));
    const auto millis = part(text.substr(dot + 1));
    if (!seconds || !millis)
        return std::nullopt;
    return *seconds * 1000 + *millis;
}

bool isHeader(std::string_view line)
{
    return line.substr(0, 8) == "Trame re" && line.find(";Date;Heure;msec") != std::string_view::npos;
}

std::int64_t floorDiv(std::int64_t a, std::int64_t b)
{
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}

}  // namespace

// ---- LocalTimes ----

std::int64_t LocalTimes::civilSeconds(int year, int month, int day, int hour, int minute, int second)
{
    // Days from 1970-01-01 of a proleptic Gregorian date.
    const int y = year - (month <= 2 ? 1 : 0);
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = y - era * 400;
    const int doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const std::int64_t days = static_cast<std::int64_t>(era) * 146097 + doe - 719468;
    return days * 86400 + hour * 3600 + minute * 60 + second;
}

std::int64_t LocalTimes::offsetAt(std::int64_t instant) const
{
    std::tm tm{};
    if (!m_clock.toLocal(instant, tm))
        return 0;
    return civilSeconds(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec) - instant;
}

int LocalTimes::resolve(std::int64_t civil, std::int64_t (&instants)[2])
{
    const std::int64_t minute = floorDiv(civil, 60);
    if (minute != m_cachedMinute) {
        // The offsets half a day before and after: a time zone changes at most
        // once in a day, so the instant sought has one of them.
        const std::int64_t before = offsetAt(civil - 43200);
        const std::int64_t after = offsetAt(civil + 43200);
        m_cachedCount = 0;
        for (const std::int64_t offset : {before, after}) {
            if (m_cachedCount == 1 && m_cachedOffsets[0] == offset)
                continue;
            if (offsetAt(civil - offset) == offset)
                m_cachedOffsets[m_cachedCount++] = offset;
        }
        if (m_cachedCount == 0)
            m_cachedOffsets[m_cachedCount++] = before;  // skipped by the change: as if it had not come yet
        // Earliest instant first: the larger offset.
        if (m_cachedCount == 2 && m_cachedOffsets[0] < m_cachedOffsets[1])
            std::swap(m_cachedOffsets[0], m_cachedOffsets[1]);
        m_cachedMinute = minute;
    }
    for (int i = 0; i < m_cachedCount; ++i)
        instants[i] = civil - m_cachedOffsets[i];
    return m_cachedCount;
}

// ---- LogParser ----

void LogParser::keepPartial(const char* from, const char* to)
{
    if (m_skipToLineStart || m_overlong)
        return;
    m_partial.append(from, to);
    if (m_partial.size() > kLongestLine) {
        m_overlong = true;
        m_partial.clear();
    }
}

bool LogParser::endOfKeptLine()
{
    if (m_skipToLineStart) {
        m_skipToLineStart = false;
        return false;
    }
    if (m_overlong) {
        m_overlong = false;
        ++m_counts.malformed;
        return false;
    }
    const bool frame = parseLine(m_partial, m_lineStart, m_frame);
    m_partial.clear();
    return frame;
}

void LogParser::finish()
{
    if (!m_skipToLineStart && (m_overlong || !m_partial.empty()))
        ++m_counts.cut;
    m_partial.clear();
    m_overlong = false;
    m_skipToLineStart = false;
    m_lineStart = m_offset;
}

void LogParser::restart(std::uint64_t offset, bool atLineStart)
{
    m_partial.clear();
    m_overlong = false;
    m_skipToLineStart = !atLineStart;
    m_offset = offset;
    m_lineStart = offset;
    m_previousMs = -1;
    if (offset == 0)
        m_counts = {};
}

bool LogParser::parseLine(std::string_view text, std::uint64_t offset, LoggedFrame& frame)
{
    if (!text.empty() && text.back() == '\r')
        text.remove_suffix(1);
    if (text.empty())
        return false;  // a blank line: nothing, and nothing wrong
    if (text[0] == 'T' && isHeader(text)) {
        ++m_counts.headers;
        return false;
    }
    Fields fields;
    if (!splitFields(text, fields, m_unquoted) || (fields.count != 4 && fields.count != 9 && fields.count != 10)) {
        ++m_counts.malformed;
        return false;
    }

    // The frame: "[...]" as every frame is logged; a bare debug frame is taken too.
    std::string_view shown = fields.at[0];
    std::string_view body;
    if (shown.size() >= 2 && shown.front() == '[' && shown.back() == ']')
        body = shown.substr(1, shown.size() - 2);
    else if (decode::holdsSign(shown))
        body = shown;
    else {
        ++m_counts.malformed;
        return false;
    }

    // dd/mm/yyyy;HH:MM:SS;0.mmm
    const std::string_view date = fields.at[1];
    const std::string_view time = fields.at[2];
    const std::string_view msec = fields.at[3];
    int day, month, year, hour, minute, second, millis;
    const bool readable = date.size() == 10 && date[2] == '/' && date[5] == '/' && digits(date, 0, 2, day)
                          && digits(date, 3, 2, month) && digits(date, 6, 4, year) && time.size() == 8
                          && time[2] == ':' && time[5] == ':' && digits(time, 0, 2, hour)
                          && digits(time, 3, 2, minute) && digits(time, 6, 2, second) && msec.size() == 5
                          && msec[0] == '0' && msec[1] == '.' && digits(msec, 2, 3, millis);
    if (!readable || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) {
        ++m_counts.malformed;
        return false;
    }

    std::int64_t instants[2];
    const int found = m_times.resolve(LocalTimes::civilSeconds(year, month, day, hour, minute, second), instants);
    std::int64_t seconds = instants[0];
    if (found == 2) {
        // An hour the change from summer time tells twice.
        const std::optional<std::int64_t> dt = fields.count >= 9 ? elapsedMs(fields.at[7]) : std::nullopt;
        if (m_previousMs >= 0 && dt) {
            auto miss = [&](std::int64_t s) { return std::abs(s * 1000 + millis - m_previousMs - *dt); };
            seconds = miss(instants[1]) < miss(instants[0]) ? instants[1] : instants[0];
        } else if (m_previousMs >= 0 && instants[0] * 1000 + millis < m_previousMs) {
            seconds = instants[1];
        }
    }

    frame.text.assign(body.data(), body.size());
    frame.kind = body.size() == kDebugLength && decode::holdsSign(body) ? kDebugKind : kReaderKind;
    frame.arrivalTime = {seconds, static_cast<std::uint16_t>(millis)};
    frame.offset = offset;
    m_previousMs = frame.arrivalMs();
    ++m_counts.frames;
    return true;
}

// ---- LogFileReader ----

LogFileReader::LogFileReader(std::string path, const Clock& clock) : m_path(std::move(path)), m_parser(clock) {}

LogFileReader::~LogFileReader()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

int LogFileReader::open()
{
    m_fd = ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (m_fd < 0)
        return m_error = errno;
    struct stat st{};
    if (::fstat(m_fd, &st) != 0) {
        m_error = errno;
        ::close(m_fd);
        m_fd = -1;
        return m_error;
    }
    if (S_ISDIR(st.st_mode)) {
        ::close(m_fd);
        m_fd = -1;
        return m_error = EISDIR;
    }
    m_size = static_cast<std::uint64_t>(st.st_size);
    // A shared lock while it is read: a logger that would open this file for
    // its own minute finds it held and takes the minute's next name, rather
    // than appending to a file being read (log/minute_file.h). A file held by
    // its own logger is read all the same.
    ::flock(m_fd, LOCK_SH | LOCK_NB);
    return 0;
}

bool LogFileReader::fill()
{
    if (m_fd < 0) {
        m_atEnd = true;
        return false;
    }
    if (m_buffer.size() != kChunk)
        m_buffer.resize(kChunk);
    ssize_t n;
    do
        n = ::read(m_fd, m_buffer.data(), m_buffer.size());
    while (n < 0 && errno == EINTR);
    if (n < 0) {
        m_error = errno;
        m_atEnd = true;
        return false;
    }
    if (n == 0) {
        m_parser.finish();
        m_atEnd = true;
        return false;
    }
    m_parser.feed(std::string_view(m_buffer.data(), static_cast<std::size_t>(n)), [this](const LoggedFrame& frame) {
        if (m_readyCount == m_ready.size())
            m_ready.push_back(frame);
        else
            m_ready[m_readyCount] = frame;
        ++m_readyCount;
    });
    return true;
}

bool LogFileReader::next(LoggedFrame& frame)
{
    while (m_readyAt == m_readyCount) {
        m_readyAt = m_readyCount = 0;
        if (m_atEnd)
            return false;
        fill();
    }
    // Swapped, not copied: the texts' buffers go round between the two.
    LoggedFrame& ready = m_ready[m_readyAt++];
    frame.text.swap(ready.text);
    frame.kind = ready.kind;
    frame.arrivalTime = ready.arrivalTime;
    frame.offset = ready.offset;
    return true;
}

void LogFileReader::seekOffset(std::uint64_t offset)
{
    offset = std::min(offset, m_size);
    bool lineStart = offset == 0;
    if (!lineStart && m_fd >= 0) {
        char before = 0;
        lineStart = ::pread(m_fd, &before, 1, static_cast<off_t>(offset - 1)) == 1 && before == '\n';
    }
    if (m_fd >= 0)
        ::lseek(m_fd, static_cast<off_t>(offset), SEEK_SET);
    m_parser.restart(offset, lineStart);
    m_readyAt = m_readyCount = 0;
    m_atEnd = false;
    m_error = 0;
}

void LogFileReader::seekTime(std::int64_t ms)
{
    std::uint64_t low = 0;
    std::uint64_t high = m_size;
    LoggedFrame probe;
    while (high - low > kChunk) {
        const std::uint64_t middle = low + (high - low) / 2;
        seekOffset(middle);
        if (next(probe) && probe.arrivalMs() < ms)
            low = probe.offset;
        else
            high = middle;
    }
    seekOffset(low);
    for (;;) {
        while (m_readyAt == m_readyCount) {
            m_readyAt = m_readyCount = 0;
            if (m_atEnd)
                return;
            fill();
        }
        if (m_ready[m_readyAt].arrivalMs() >= ms)
            return;
        ++m_readyAt;
    }
}

std::optional<TimeSpan> LogFileReader::span()
{
    TimeSpan span;
    LoggedFrame frame;
    seekOffset(0);
    if (!next(frame))
        return std::nullopt;  // read to its end: its counts are the whole file's
    span.firstMs = span.lastMs = frame.arrivalMs();
    // The tail: the last frame of the last 64 KiB, or of more when they hold none.
    for (std::uint64_t back = 64 * 1024;; back *= 4) {
        const std::uint64_t from = m_size > back ? m_size - back : 0;
        seekOffset(from);
        bool found = false;
        while (next(frame)) {
            span.lastMs = frame.arrivalMs();
            found = true;
        }
        if (found || from == 0)
            break;
    }
    seekOffset(0);
    return span;
}

}  // namespace varno::log
