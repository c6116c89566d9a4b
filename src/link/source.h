#pragma once
// Where frames come from. A serial device, a TCP server, a broker's topic or
// recorded log files: each is opened, delivers frames stamped with their
// arrival times to a frame hand-over, may end by itself (a device pulled, a
// server gone, the end of the files) and is stopped by its owner. The window
// and the headless logger open every kind through this one interface and
// handle what it delivers with the same per-frame rules; only the retry
// policy (the logger tries again, the window returns to the closed state) is
// theirs.
//
// Threads: start(), requestStop(), join() and the destructor run on the
// owner's thread (requestStop() from any thread). The source delivers frames
// and calls `opened`, `ended` and `notice` on a thread of its own, or on the
// owner's thread during start(): the callbacks must only record what they are
// told and wake their owner. `ended` is called at most once; a source asked
// to stop ends without it, but a loss already under way may still be told, so
// an owner checks that the source it hears of is still the one it holds.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "link/frame_event.h"
#include "link/frame_hand_over.h"
#include "log/clock.h"

namespace varno::link {

// Why a source did not open, or why it stopped delivering.
struct SourceEnd {
    enum class Kind {
        OpenFailed,  // it never delivered: the device is absent, the server refused, the broker said no
        Lost,        // it was open and ended by itself
        Finished,    // it delivered all it had (recorded files played to their end)
    };
    Kind kind = Kind::Lost;
    // In the operator's words (UTF-8), naming the source: "le serveur
    // 127.0.0.1:10001 a fermé la connexion". Empty for Finished.
    std::string cause;
    // The errno behind it (0: none, or the peer closed the connection).
    int error = 0;
    // Kind-specific detail for the window's own messages: a TCP opening's
    // step (TcpOpenFailure::Step) and the code of that step.
    int step = 0;
    int code = 0;
};

// What a source delivers to, and whom it tells.
struct SourceDelivery {
    // Every frame, in stream order, with its arrival time. When empty, the
    // frames go straight into `handOver`, with no record made on the source's
    // thread.
    FrameSink frames;
    // The hand-over the frames end in: the source stops reading while it is
    // full and posts the wake-ups it owes.
    std::shared_ptr<FrameHandOver> handOver;
    // Stamps the frames' arrival (not owned; outlives the source).
    const log::Clock* clock = &log::systemClock();
    // The source is open and delivering.
    std::function<void()> opened;
    // It did not open, was lost, or finished: see SourceEnd.
    std::function<void(const SourceEnd&)> ended;
    // Something worth a line of its own that does not end the source (a gap
    // in a broker's sequence numbers, say), UTF-8.
    std::function<void(const std::string&)> notice;

    // Hands one frame on: to `frames`, or else to `handOver`.
    void deliver(int kind, std::unique_ptr<FrameEvent> event) const
    {
        if (frames)
            frames(kind, std::move(event));
        else if (handOver)
            handOver->push(kind, std::move(event));
    }
};

class Source {
public:
    virtual ~Source() = default;
    Source() = default;
    Source(const Source&) = delete;
    Source& operator=(const Source&) = delete;

    // Starts opening. Work that can take long (a name lookup, a connection
    // attempt, a broker's handshake) goes on on the source's own thread, and
    // requestStop() cuts it short; the outcome comes through `opened` or
    // `ended`. Called once.
    virtual void start(SourceDelivery delivery) = 0;
    // Asks the source to stop opening or delivering; its thread ends soon.
    // Frames already handed over stay handed over.
    virtual void requestStop() = 0;
    // Waits for the source's threads to end; after it nothing more is
    // delivered or called.
    virtual void join() = 0;
    // True once every thread of the source has ended: join() returns at once.
    virtual bool finished() const = 0;

    // The source as the operator named it: "/dev/ttyUSB0", "127.0.0.1:10001".
    virtual std::string describe() const = 0;
    // Milliseconds of FrameHandOver's monotonic clock at which the source last
    // received anything (bytes, a message), or when it opened; -1 before.
    // Read from any thread: a silent source is told apart from a quiet stream.
    virtual std::int64_t lastInputMs() const { return m_lastInputMs.load(std::memory_order_relaxed); }

protected:
    // For sources that keep no such time of their own.
    void noteInput(std::int64_t steadyMs) { m_lastInputMs.store(steadyMs, std::memory_order_relaxed); }

private:
    std::atomic<std::int64_t> m_lastInputMs{-1};
};

}  // namespace varno::link
