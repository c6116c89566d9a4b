#include "link/tcp_link.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <system_error>
#include <thread>

#include "link/pause.h"

namespace varno::link {

namespace {

// ECANCELED when `cancel` was set first.
int connectWithin(int fd, const sockaddr* address, socklen_t length, int timeoutMs, const ManualResetEvent* cancel)
{
    if (::connect(fd, address, length) == 0)
        return 0;
    if (errno != EINPROGRESS && errno != EINTR)
        return errno;
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return ETIMEDOUT;
        short revents = 0;
        if (cancel != nullptr) {
            const ManualResetEvent::Waited waited = cancel->waitWith(fd, POLLOUT, static_cast<int>(left));
            if (waited.set)
                return ECANCELED;
            if (waited.failed) {
                if (errno == EINTR)
                    continue;
                return errno;
            }
            revents = waited.revents;
        } else {
            pollfd p{fd, POLLOUT, 0};
            const int ready = ::poll(&p, 1, static_cast<int>(left));
            if (ready < 0) {
                if (errno == EINTR)
                    continue;
                return errno;
            }
            revents = p.revents;
        }
        if (revents == 0)
            continue;  // the deadline is checked above
        int error = 0;
        socklen_t size = sizeof error;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0)
            return errno;
        return error;
    }
}

// A lookup that may outlive the opening that asked for it: its thread and
// the opening share it, and whichever lets go last frees it.
struct Lookup {
    std::mutex mutex;
    int code = 0;
    addrinfo* list = nullptr;  // until the opening takes it
    ManualResetEvent done;
    ~Lookup()
    {
        if (list != nullptr)
            ::freeaddrinfo(list);
    }
};

using AddressList = std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)>;

// getaddrinfo for a stream to `host`:`service`. A literal address is read at
// once; a name is looked up on a thread of its own while the caller waits
// for it or for `cancel` (ECANCELED in `cancelled`).
int lookUp(const std::string& host, const std::string& service, const ManualResetEvent* cancel, AddressList& out,
           bool& cancelled)
{
    cancelled = false;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    hints.ai_flags = AI_NUMERICSERV | AI_NUMERICHOST;
    addrinfo* list = nullptr;
    int code = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
    if (code != EAI_NONAME || cancel == nullptr) {
        if (code == EAI_NONAME) {
            hints.ai_flags = AI_NUMERICSERV;
            code = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
        }
        out.reset(code == 0 ? list : nullptr);
        return code;
    }
    auto lookup = std::make_shared<Lookup>();
    hints.ai_flags = AI_NUMERICSERV;
    if (lookup->done.ok()) {
        try {
            std::thread([lookup, host, service, hints] {
                addrinfo* found = nullptr;
                const int result = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
                const std::lock_guard lock(lookup->mutex);
                lookup->code = result;
                lookup->list = result == 0 ? found : nullptr;
                lookup->done.set();
            }).detach();
        } catch (const std::system_error&) {
            lookup.reset();
        }
    } else {
        lookup.reset();
    }
    if (lookup == nullptr) {
        // No thread to spare: the lookup holds the caller.
        code = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
        out.reset(code == 0 ? list : nullptr);
        return code;
    }
    for (;;) {
        const ManualResetEvent::Waited waited = cancel->waitWith(lookup->done.fd(), POLLIN, -1);
        if (waited.set) {
            cancelled = true;
            return 0;
        }
        if (waited.revents != 0 || waited.failed)
            break;
    }
    const std::lock_guard lock(lookup->mutex);
    out.reset(lookup->list);
    lookup->list = nullptr;
    return lookup->code;
}

void keepAlive(int fd)
{
    const int on = 1;
    const int idle = kKeepAliveIdleSeconds, interval = kKeepAliveIntervalSeconds, probes = kKeepAliveProbes;
    // Best effort: a connection without keepalive still works as before.
    (void)::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    (void)::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    (void)::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    (void)::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
}

// The orderly disconnect of one direction. A socket the peer has already
// disconnected has nothing left to disconnect.
int disconnect(int fd, int how)
{
    if (::shutdown(fd, how) == 0 || errno == ENOTCONN)
        return 0;
    return errno;
}

}  // namespace

std::string FormatHostAddress(std::uint32_t address)
{
    char text[16];
    std::snprintf(text, sizeof text, "%d.%d.%d.%d", static_cast<int>(address >> 24), static_cast<int>((address >> 16) & 0xFF),
                  static_cast<int>((address >> 8) & 0xFF), static_cast<int>(address & 0xFF));
    return text;
}

std::unique_ptr<TcpConnection> TcpConnection::open(std::uint32_t host, std::uint32_t port, int connectTimeoutMs,
                                                   TcpOpenFailure& failure)
{
    // 0.0.0.0 names no host; some systems would quietly take it for this one.
    if (host == 0) {
        failure = {TcpOpenFailure::Connect, EADDRNOTAVAIL};
        return nullptr;
    }
    if (port > 65535) {
        failure = {TcpOpenFailure::Resolve, EAI_SERVICE};
        return nullptr;
    }
    return open(FormatHostAddress(host), static_cast<std::uint16_t>(port), connectTimeoutMs, failure);
}

std::unique_ptr<TcpConnection> TcpConnection::open(const std::string& host, std::uint16_t port, int connectTimeoutMs,
                                                   TcpOpenFailure& failure, const ManualResetEvent* cancel)
{
    failure = {};
    AddressList list(nullptr, &::freeaddrinfo);
    bool cancelled = false;
    if (const int result = lookUp(host, std::to_string(port), cancel, list, cancelled); cancelled || result != 0) {
        failure = cancelled ? TcpOpenFailure{TcpOpenFailure::Cancelled, ECANCELED}
                            : TcpOpenFailure{TcpOpenFailure::Resolve, result};
        return nullptr;
    }
    for (const addrinfo* address = list.get(); address != nullptr; address = address->ai_next) {
        const int fd =
            ::socket(address->ai_family, address->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, address->ai_protocol);
        if (fd < 0) {
            failure = {TcpOpenFailure::Socket, errno};
            continue;
        }
        const int error = connectWithin(fd, address->ai_addr, address->ai_addrlen, connectTimeoutMs, cancel);
        if (error != 0) {
            ::close(fd);
            if (error == ECANCELED) {
                failure = {TcpOpenFailure::Cancelled, error};
                return nullptr;
            }
            failure = {TcpOpenFailure::Connect, error};
            continue;
        }
        ManualResetEvent stop;
        if (!stop.ok()) {
            ::close(fd);
            failure = {TcpOpenFailure::Socket, stop.error()};
            return nullptr;
        }
        keepAlive(fd);
        return std::unique_ptr<TcpConnection>(new TcpConnection(fd, std::move(stop)));
    }
    return nullptr;
}

TcpConnection::TcpConnection(int socket, ManualResetEvent stop)
    : m_socket(socket), m_stop(std::move(stop)), m_lastInputMs(FrameHandOver::steadyMilliseconds())
{
}

TcpConnection::~TcpConnection()
{
    requestStop();
    join();
    if (!m_socketClosed)
        ::close(m_socket);
}

void TcpConnection::start(FrameSink frames, MessageSink messages, std::shared_ptr<FrameHandOver> handOver,
                          const log::Clock& clock)
{
    if (m_thread.joinable() || m_socketClosed)
        return;
    m_frames = std::move(frames);
    m_messages = std::move(messages);
    m_handOver = std::move(handOver);
    m_clock = &clock;
    m_socketClosed = true;  // from here on the receiving thread closes it
    m_thread = std::thread([this] {
        receive();
        // What was handed over reaches the window before the shutdown's pauses.
        if (m_handOver)
            m_handOver->flush();
        shutDown();
        m_finished.store(true);
    });
}

void TcpConnection::requestStop()
{
    if (m_stopRequested.exchange(true))
        return;
    m_stop.set();
}

void TcpConnection::join()
{
    if (m_thread.joinable())
        m_thread.join();
}

void TcpConnection::receive()
{
    m_assembler.reset();
    FrameHandOver* const handOver = m_handOver.get();
    auto lost = [this, handOver](const char* message, int error) {
        m_lostError.store(error);
        // The frames before the loss are the window's before the message is.
        if (handOver != nullptr)
            handOver->flush();
        if (m_messages)
            m_messages(message);
    };
    // A block shorter than the buffer has most likely emptied the socket's
    // queue: the next receive would only say so. Wait for data first then.
    bool waitFirst = false;
    for (;;) {
        if (handOver != nullptr && !handOver->waitForRoom(m_stop))
            return;  // asked to stop while the window was behind
        if (waitFirst) {
            // Until data, a hang-up or a stop request; or, while the window is
            // owed a wake-up for frames already handed over, until it is due.
            const int wakeDue = handOver != nullptr ? handOver->wakeDueInMs() : -1;
            const ManualResetEvent::Waited waited = m_stop.waitWith(m_socket, POLLIN, wakeDue);
            if (waited.failed) {
                lost("Connection Error.\n", errno);
                return;
            }
            if ((waited.revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
                if (waited.set || m_stopRequested.load())
                    return;
                if (handOver != nullptr)
                    handOver->wakeIfDue();
                continue;
            }
            // Receive first: a block that came with a stop request is still framed.
        }
        const ssize_t n = ::recv(m_socket, m_buffer, sizeof m_buffer, 0);
        if (n > 0) {
            // One reading for every frame this block completes.
            const log::ClockReading now = m_clock->nowMillis();
            m_lastInputMs.store(FrameHandOver::steadyMilliseconds(), std::memory_order_relaxed);
            const std::string_view block(m_buffer, static_cast<std::size_t>(n));
            if (m_frames)
                m_assembler.feed(block, now, m_frames);
            else if (handOver != nullptr)
                handOver->pushBlock(m_assembler, block, now);
            waitFirst = n < static_cast<ssize_t>(sizeof m_buffer);
            if (m_stopRequested.load())
                return;
            continue;
        }
        if (n == 0) {
            lost("Connection Closed.\n", 0);
            return;
        }
        const int error = errno;
        if (error == EAGAIN || error == EWOULDBLOCK) {
            waitFirst = true;
            continue;
        }
        if (error != EINTR) {
            lost(error == ECONNRESET ? "Connection Closed.\n" : "Connection Error.\n", error);
            return;
        }
    }
}

void TcpConnection::shutDown()
{
    const int pauseMs = m_shutdownPauses ? 100 : 0;
    // The socket is already non-blocking, so the drain below cannot hang.
    pause(pauseMs);
    ::shutdown(m_socket, SHUT_RDWR);
    pause(pauseMs);
    while (::recv(m_socket, m_buffer, sizeof m_buffer, 0) > 0) {
    }
    char text[80];
    if (const int code = disconnect(m_socket, SHUT_RD); code != 0 && code != ENOBUFS && m_messages) {
        std::snprintf(text, sizeof text, "Error code %d when calling WSARecvDisconnect function.", code);
        m_messages(text);
    }
    if (const int code = disconnect(m_socket, SHUT_WR); code != 0 && code != ENOBUFS && m_messages) {
        std::snprintf(text, sizeof text, "Error code %d when calling WSASendDisconnect function.", code);
        m_messages(text);
    }
    ::close(m_socket);
    pause(pauseMs);
}

}  // namespace varno::link
