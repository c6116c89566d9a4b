/*
 * Merges several log files into one stream of frames ordered by arrival time. open() opens a
 * reader per path, takes each file's span and combines them into the overall span, then seeks to
 * the earliest time. seekTime() positions every file that reaches `ms` and queues it in m_waiting,
 * latest start at the back. next() moves queued files into the heap once the stream reaches their
 * first frame, pops the earliest head and refills it from the same file, so the heap holds at most
 * one frame per file.
 */
#include "log/log_merge.h"

#include <algorithm>
#include <limits>

namespace varno::log {

struct LogMerge::Head {
    LoggedFrame frame;
    std::size_t file = 0;
};

namespace {

// The heap's order: the earliest frame on top, the file named first on a tie.
struct Later {
    // Returns true when `a` comes after `b`, so the std heap algorithms keep the earliest frame at
    // front(); on equal times the higher file index counts as later.
    template <typename H>
    bool operator()(const H& a, const H& b) const
    {
        const std::int64_t ta = a.frame.arrivalMs();
        const std::int64_t tb = b.frame.arrivalMs();
        return ta != tb ? ta > tb : a.file > b.file;
    }
};

}  // namespace

LogMerge::LogMerge(std::vector<std::string> paths, const Clock& clock) : m_paths(std::move(paths)), m_clock(clock) {}

LogMerge::~LogMerge() = default;

std::optional<LogMerge::OpenFailure> LogMerge::open()
{
    m_files.clear();
    m_fileSpans.clear();
    for (const std::string& path : m_paths) {
        auto file = std::make_unique<LogFileReader>(path, m_clock);
        if (const int error = file->open(); error != 0)
            return OpenFailure{path, error};
        m_fileSpans.push_back(file->span());
        m_files.push_back(std::move(file));
    }
    m_span.reset();
    for (const auto& span : m_fileSpans) {
        if (!span)
            continue;
        // The first file with a span seeds the total, so the min and max that follow leave it
        // unchanged.
        if (!m_span)
            m_span = span;
        m_span->firstMs = std::min(m_span->firstMs, span->firstMs);
        m_span->lastMs = std::max(m_span->lastMs, span->lastMs);
    }
    // No span ends before the smallest time, so every file with a frame is rewound to offset 0 and
    // queued.
    seekTime(std::numeric_limits<std::int64_t>::min());
    return std::nullopt;
}

void LogMerge::seekTime(std::int64_t ms)
{
    m_heads.clear();
    m_waiting.clear();
    for (std::size_t i = 0; i < m_files.size(); ++i) {
        const auto& span = m_fileSpans[i];
        if (!span || span->lastMs < ms)
            continue;  // nothing there, or nothing as late
        if (span->firstMs >= ms)
            m_files[i]->seekOffset(0);
        else
            m_files[i]->seekTime(ms);
        m_waiting.push_back(i);
    }
    // Latest first, so the next to start is at the back; the file named first
    // before another starting at the same time.
    std::stable_sort(m_waiting.begin(), m_waiting.end(), [this, ms](std::size_t a, std::size_t b) {
        // A file sought past its start counts as starting at `ms`.
        const std::int64_t ta = std::max(m_fileSpans[a]->firstMs, ms);
        const std::int64_t tb = std::max(m_fileSpans[b]->firstMs, ms);
        return ta != tb ? ta > tb : a > b;
    });
}

void LogMerge::pushHead(std::size_t file)
{
    Head head;
    head.file = file;
    if (!m_files[file]->next(head.frame))
        return;
    m_heads.push_back(std::move(head));
    std::push_heap(m_heads.begin(), m_heads.end(), Later{});
}

void LogMerge::activateUpTo(std::int64_t ms)
{
    while (!m_waiting.empty() && m_fileSpans[m_waiting.back()]->firstMs <= ms) {
        const std::size_t file = m_waiting.back();
        m_waiting.pop_back();
        pushHead(file);
    }
}

bool LogMerge::next(LoggedFrame& frame)
{
    for (;;) {
        // A file starts when the stream reaches its first frame; with nothing
        // being read, the next file starts.
        if (m_heads.empty()) {
            if (m_waiting.empty())
                return false;
            // The back file's firstMs is at most itself, so each pass queues at least one file and
            // the loop ends.
            activateUpTo(m_fileSpans[m_waiting.back()]->firstMs);
            continue;
        }
        const std::int64_t top = m_heads.front().frame.arrivalMs();
        const std::size_t waiting = m_waiting.size();
        // A newly activated file's first frame can precede the current top (top 1000, a file
        // starting at 900), so the loop repeats until no file is activated.
        activateUpTo(top);
        if (m_waiting.size() == waiting)
            break;
    }
    std::pop_heap(m_heads.begin(), m_heads.end(), Later{});
    Head& head = m_heads.back();
    std::swap(frame, head.frame);
    const std::size_t from = head.file;
    m_heads.pop_back();
    // Keeps one head per file being read; an exhausted file is not pushed back.
    pushHead(from);
    return true;
}

LogReadCounts LogMerge::counts() const
{
    LogReadCounts total;
    // Includes lines that spans and bisections read twice.
    for (const auto& file : m_files)
        total += file->counts();
    return total;
}

std::optional<LogMerge::OpenFailure> LogMerge::readFailure() const
{
    for (const auto& file : m_files) {
        if (file->error() != 0)
            return OpenFailure{file->path(), file->error()};
    }
    return std::nullopt;
}

}  // namespace varno::log
