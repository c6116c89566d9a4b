#pragma once
// Cuts an unframed byte stream into reader frames ("[...]") and debug frames
// (16 characters around a '+' or '-'). One assembler per reception thread.
//
// It runs on the reception thread for every frame, right after a wake-up
// that finds the caches cold, so the text being cut is kept in a buffer of
// the assembler's own, worked on in place, with no call into the string
// library.

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "link/frame_event.h"

namespace varno::link {

class FrameAssembler {
public:
    enum Mode { Idle = 331, ReaderFrame = 332, DebugFrame = 333 };

    // A reader frame that never closes is abandoned when it reaches this many
    // bytes, so a stream without ']' cannot grow memory without bound.
    static constexpr std::size_t kPendingCap = 4096;

    FrameAssembler() = default;

    void reset();

    // Feeds one byte, read at `arrivalTime`. Returns the frame the byte
    // completes, stamped with that time, with its kind in `kind`, or nullptr
    // (and leaves `kind` alone).
    std::unique_ptr<FrameEvent> feed(unsigned char c, int& kind, log::ClockReading arrivalTime = {});

    // Feeds a block read at `arrivalTime`, handing each completed frame's kind
    // and text to `sink(kind, text)` at once, before the next byte is fed
    // (the text is the assembler's own until then). The same frames as
    // feeding byte by byte, with no record made.
    template <typename TextSink>
    void feedText(std::string_view bytes, TextSink&& sink)
    {
        const char* p = bytes.data();
        const char* const end = p + bytes.size();
        while (p < end) {
            if (m_mode == ReaderFrame)
                p = appendReaderRun(p, end);  // the body of a reader frame, at once
            else if (m_mode == Idle)
                p = slideIdleRun(p, end);  // line noise between frames, at once
            if (p == end)
                break;
            if (const int kind = step(static_cast<unsigned char>(*p++)); kind != 0) {
                sink(kind, pending());
                completed(kind);
            }
        }
    }

    // The same, handing each frame to `sink(kind, event)` as a record stamped
    // with `arrivalTime`.
    template <typename Sink>
    void feed(std::string_view bytes, log::ClockReading arrivalTime, Sink&& sink)
    {
        feedText(bytes, [&](int kind, std::string_view text) {
            sink(kind, std::make_unique<FrameEvent>(FrameEvent{std::string(text), arrivalTime}));
        });
    }

    Mode mode() const { return m_mode; }
    std::string_view pending() const { return {m_text, m_size}; }

private:
    static bool isSpecial(char c) { return c == '[' || c == ']' || c == '+' || c == '-'; }
    // In ReaderFrame mode: appends the ordinary bytes from `p` on, up to the next
    // special byte or the cap, and returns where it stopped.
    const char* appendReaderRun(const char* p, const char* end);
    // In Idle mode: slides the window over the ordinary bytes from `p` on, up to
    // the next special byte, and returns where it stopped.
    const char* slideIdleRun(const char* p, const char* end);
    // Feeds one byte; the kind of the frame it completes (its text is then
    // pending(), until completed()), or 0.
    int step(unsigned char c);
    // After a completed frame's text has been handed on.
    void completed(int kind)
    {
        // A reader frame's text stays: it becomes the start of the idle window.
        if (kind == FRAME_KIND_DEBUG)
            m_size = 0;
    }
    void append(const char* p, std::size_t n)
    {
        std::memcpy(m_text + m_size, p, n);
        m_size += n;
    }
    // Keeps the last `n` bytes.
    void keepLast(std::size_t n)
    {
        std::memmove(m_text, m_text + m_size - n, n);
        m_size = n;
    }

    Mode m_mode = Idle;
    // The text being cut: bytes, NUL an ordinary one. A reader frame stops
    // below kPendingCap; a sign after its last byte and one more byte make
    // the longest debug frame, kPendingCap + 1.
    std::size_t m_size = 0;
    char m_text[kPendingCap + 1];
};

}  // namespace varno::link
