#pragma once
// The TCP client link: one connection to a reader's server (or a serial-to-
// network gateway), received on its own thread as soon as bytes are there,
// each block stamped with the log's clock and cut into frames. When the frames
// go to a window's hand-over (frame_hand_over.h), the thread also posts the
// window's owed wake-up when its time comes.
//
// VARNO never sends, so a server that dies without closing (power lost, a
// cable pulled between switches) would leave the connection established for
// ever: TCP keepalive is turned on, and such a connection ends with ETIMEDOUT
// within about kDeadPeerSeconds. A name lookup cannot be interrupted, so it
// runs on a thread of its own that an opening cut short leaves behind.
//
// Threads: open(), start(), requestStop(), finished(), join() and the destructor
// run on the owner's thread. The receiving thread alone touches the socket, the
// receive buffer and the assembler once start() has returned. The two meet only
// through the atomic stop flag, the stop event and the finished flag.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "link/frame_assembler.h"
#include "link/frame_event.h"
#include "link/frame_hand_over.h"
#include "link/manual_reset_event.h"
#include "log/clock.h"

namespace varno::link {

// "a.b.c.d", the most significant byte first.
std::string FormatHostAddress(std::uint32_t address);

// Why an opening failed, and the code the platform gave.
struct TcpOpenFailure {
    enum Step { None, Resolve, Socket, Connect, Cancelled } step = None;
    int code = 0;  // getaddrinfo's result for Resolve, errno otherwise (ETIMEDOUT when the connect timed out)
};

// Keepalive: the first probe after this many idle seconds, then one every
// interval; the connection is given up after this many unanswered probes.
inline constexpr int kKeepAliveIdleSeconds = 10;
inline constexpr int kKeepAliveIntervalSeconds = 5;
inline constexpr int kKeepAliveProbes = 4;
inline constexpr int kDeadPeerSeconds = kKeepAliveIdleSeconds + kKeepAliveIntervalSeconds * kKeepAliveProbes;

class TcpConnection {
public:
    // Messages of the receiving thread, shown to the operator; the call returns
    // once the message has been dismissed.
    using MessageSink = std::function<void(const std::string& message)>;

    static constexpr int kDefaultConnectTimeoutMs = 3000;
    static constexpr std::size_t kReceiveBlock = 32;

    // Resolves `host` (a name, a dotted IPv4 address or an IPv6 literal
    // without brackets) and connects to its addresses in turn until one
    // answers, waiting at most `connectTimeoutMs` for each. Returns nullptr and
    // fills `failure` when no address answers; nothing is left open. When
    // `cancel` is given, its setting ends the lookup or the attempt at once
    // (step Cancelled).
    static std::unique_ptr<TcpConnection> open(const std::string& host, std::uint16_t port, int connectTimeoutMs,
                                               TcpOpenFailure& failure, const ManualResetEvent* cancel = nullptr);
    // The same for an IPv4 address (0.0.0.0 names no host and is refused).
    static std::unique_ptr<TcpConnection> open(std::uint32_t host, std::uint32_t port, int connectTimeoutMs,
                                               TcpOpenFailure& failure);

    ~TcpConnection();  // asks the thread to stop and joins it
    TcpConnection(const TcpConnection&) = delete;
    TcpConnection& operator=(const TcpConnection&) = delete;

    // Starts the receiving thread: every frame goes to `frames`, stamped by
    // `clock` (not owned), every loss report to `messages`, both called on the
    // receiving thread. When `frames` queues into `handOver`, give it too:
    // while it is full nothing more is read, and the thread posts the wake-ups
    // it owes. With `frames` empty, the frames go straight into `handOver`.
    void start(FrameSink frames, MessageSink messages, std::shared_ptr<FrameHandOver> handOver = {},
               const log::Clock& clock = log::systemClock());

    // Whether the thread's shutdown keeps the pauses of the window's orderly
    // disconnect (the default) or closes at once (a logger that must stop
    // within a fraction of a second). Before start().
    void setShutdownPauses(bool on) { m_shutdownPauses = on; }

    // Asks the receiving thread to end: it frames the block it may have just
    // received, then shuts the connection down without a message.
    void requestStop();
    bool stopRequested() const { return m_stopRequested.load(); }

    // Set by the receiving thread, before its loss message, when the
    // connection ended by itself: 0 when the server closed it, the errno of the
    // failed receive otherwise. -1 while it has not.
    int lostError() const { return m_lostError.load(); }

    // True once the receiving thread has closed the socket and ended: join()
    // then returns at once.
    bool finished() const { return m_finished.load(); }
    void join();

    int socketDescriptor() const { return m_socket; }
    // Milliseconds of FrameHandOver's clock when bytes last came (or the
    // connection opened): any thread.
    std::int64_t lastInputMs() const { return m_lastInputMs.load(std::memory_order_relaxed); }

private:
    TcpConnection(int socket, ManualResetEvent stop);
    void receive();
    void shutDown();

    const int m_socket;
    const ManualResetEvent m_stop;  // wakes the receiving thread's poll()
    std::atomic<bool> m_stopRequested{false};
    std::atomic<bool> m_finished{false};
    std::atomic<int> m_lostError{-1};
    std::atomic<std::int64_t> m_lastInputMs;
    std::thread m_thread;
    bool m_socketClosed = false;  // receiving thread once started, owner before
    bool m_shutdownPauses = true;  // owner before start()

    // Receiving thread only.
    FrameSink m_frames;
    MessageSink m_messages;
    std::shared_ptr<FrameHandOver> m_handOver;
    const log::Clock* m_clock = &log::systemClock();
    FrameAssembler m_assembler;
    char m_buffer[kReceiveBlock];
};

}  // namespace varno::link
