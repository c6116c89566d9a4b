#include "link/frame_assembler.h"

#include <cstring>

namespace varno::link {

void FrameAssembler::reset()
{
    m_mode = Idle;
    m_size = 0;
}

std::unique_ptr<FrameEvent> FrameAssembler::feed(unsigned char c, int& kind, log::ClockReading arrivalTime)
{
    const int completes = step(c);
    if (completes == 0)
        return nullptr;
    kind = completes;
    auto event = std::make_unique<FrameEvent>(FrameEvent{std::string(pending()), arrivalTime});
    completed(completes);
    return event;
}

const char* FrameAssembler::appendReaderRun(const char* p, const char* end)
{
    const char* q = p;
    while (q < end && !isSpecial(*q))
        ++q;
    const auto run = static_cast<std::size_t>(q - p);
    // Bytes that fit before the frame reaches the cap.
    const std::size_t room = kPendingCap - 1 - m_size;
    if (run <= room) {
        append(p, run);
        return q;
    }
    // The byte that reaches the cap abandons the frame; the rest is idle traffic.
    m_size = 0;
    m_mode = Idle;
    return p + room + 1;
}

const char* FrameAssembler::slideIdleRun(const char* p, const char* end)
{
    const char* q = p;
    while (q < end && !isSpecial(*q))
        ++q;
    if (p == q)
        return q;
    // Right after a ']' the window may hold the whole frame: its first cut keeps
    // positions 1 to 6, not the last six, so that byte goes the usual way.
    if (m_size > 6)
        step(static_cast<unsigned char>(*p++));
    // From six or fewer, byte after byte leaves the last six bytes seen.
    const auto run = static_cast<std::size_t>(q - p);
    if (run >= 6) {
        std::memcpy(m_text, q - 6, 6);
        m_size = 6;
    } else {
        append(p, run);
        if (m_size > 6)
            keepLast(6);
    }
    return q;
}

int FrameAssembler::step(unsigned char c)
{
    switch (c) {
    case '+':
    case '-': {
        // A second sign is dropped without any effect, not even on the mode.
        // memchr, not strchr: a NUL in pending must not hide a sign after it.
        if (std::memchr(m_text, '+', m_size) != nullptr || std::memchr(m_text, '-', m_size) != nullptr)
            return 0;
        // What the window held before the sign becomes the start of the debug frame.
        m_text[m_size++] = static_cast<char>(c);
        m_mode = DebugFrame;
        return 0;
    }
    case '[':
        m_size = 0;
        m_mode = ReaderFrame;
        return 0;
    case ']':
        // pending is kept: it becomes the start of the idle window.
        m_mode = Idle;
        return FRAME_KIND_READER;
    default:
        break;
    }

    m_text[m_size++] = static_cast<char>(c);
    switch (m_mode) {
    case ReaderFrame:
        if (m_size >= kPendingCap) {
            m_size = 0;
            m_mode = Idle;
        }
        return 0;
    case DebugFrame:
        if (m_size >= 16) {
            m_mode = Idle;
            return FRAME_KIND_DEBUG;  // pending is cleared once the frame is handed on
        }
        return 0;
    case Idle:
        if (m_size >= 7) {
            // Keep positions 1 to 6: a window of the last six characters.
            std::memmove(m_text, m_text + 1, 6);
            m_size = 6;
        }
        return 0;
    }
    return 0;
}

}  // namespace varno::link
