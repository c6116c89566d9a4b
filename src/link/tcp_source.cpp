/*
 * Runs a reader's TCP server as a frame source in two stages. start() launches an opening thread,
 * which resolves and connects through TcpConnection::open and, under m_mutex, starts the
 * connection with the delivery's sinks before storing it. requestStop() can come from any thread:
 * it raises the stop flag, sets m_cancel so a pending lookup or attempt ends, and stops a stored
 * connection. join() waits for the opener and then for the connection. The first receiving-thread
 * message after a loss also reports a Lost end, exactly once.
 */
#include "link/tcp_source.h"

#include <system_error>

#include "link/failure_text.h"

namespace varno::link {

std::string formatEndpoint(const std::string& host, std::uint16_t port)
{
    // A colon appears only in an IPv6 literal, which gets brackets so the port stays readable:
    // "fe80::1" and 4001 give "[fe80::1]:4001", while "reader1" and 4001 give "reader1:4001".
    if (host.find(':') != std::string::npos)
        return "[" + host + "]:" + std::to_string(port);
    return host + ":" + std::to_string(port);
}

TcpSource::TcpSource(Settings settings) : m_settings(std::move(settings)) {}

TcpSource::~TcpSource()
{
    // The stop comes first so that setting m_cancel ends a lookup or attempt still pending; join()
    // then waits for both threads.
    requestStop();
    join();
}

void TcpSource::start(SourceDelivery delivery)
{
    m_delivery = std::move(delivery);
    try {
        m_opener = std::thread([this] {
            openOnThread();
            m_openerDone.store(true);
        });
    } catch (const std::system_error& e) {
        // No opener runs when the thread cannot be created, so the flag is set here to let
        // finished() report true; the failure is reported as step Socket with the system_error's
        // code.
        m_openerDone.store(true);
        if (m_delivery.ended)
            m_delivery.ended({SourceEnd::Kind::OpenFailed, describe() + " : " + e.what(), e.code().value(),
                              TcpOpenFailure::Socket, e.code().value()});
    }
}

void TcpSource::openOnThread()
{
    const std::string where = describe();
    TcpOpenFailure failure;
    std::unique_ptr<TcpConnection> connection =
        TcpConnection::open(m_settings.host, m_settings.port, m_settings.connectTimeoutMs, failure, &m_cancel);
    if (connection == nullptr) {
        // A cancelled attempt, or a failure after a stop, was asked for by the owner and is not
        // reported as OpenFailed.
        if (failure.step != TcpOpenFailure::Cancelled && !m_stopRequested.load() && m_delivery.ended) {
            m_delivery.ended({SourceEnd::Kind::OpenFailed,
                              tcpOpenCause(where, failure, m_settings.connectTimeoutMs), failure.code,
                              failure.step, failure.code});
        }
        return;
    }
    connection->setShutdownPauses(m_settings.shutdownPauses);
    TcpConnection* const open = connection.get();
    // Copies of the lambda share this flag; only the receiving thread calls it, so a plain bool is
    // enough.
    auto lossTold = std::make_shared<bool>(false);  // the receiving thread's only
    auto messages = [this, open, lossTold, where](const std::string& message) {
        std::string cause;
        // lostError() stays -1 until the connection ends by itself and is set before the loss
        // message. That first message therefore reports the Lost end and carries the cause; later
        // ones carry an empty cause.
        if (const int lost = open->lostError(); lost >= 0 && !*lossTold) {
            *lossTold = true;
            cause = tcpLostCause(where, lost);
            if (m_delivery.ended)
                m_delivery.ended({SourceEnd::Kind::Lost, cause, lost, 0, 0});
        }
        if (m_settings.messages)
            m_settings.messages(message, cause);
    };
    {
        const std::lock_guard lock(m_mutex);
        // requestStop() raises the flag before taking this lock. Either it finds the stored
        // connection and stops it, or this check sees the flag and the unstarted connection is
        // destroyed here.
        if (m_stopRequested.load())
            return;  // the connection closes here, never started
        connection->start(m_delivery.frames, std::move(messages), m_delivery.handOver, *m_delivery.clock);
        m_connection = std::move(connection);
    }
    // Called after the lock is released.
    if (m_delivery.opened)
        m_delivery.opened();
}

void TcpSource::requestStop()
{
    m_stopRequested.store(true);
    m_cancel.set();
    const std::lock_guard lock(m_mutex);
    if (m_connection != nullptr)
        m_connection->requestStop();
}

void TcpSource::join()
{
    // The opener is joined first, so m_connection can no longer change when it is read.
    if (m_opener.joinable())
        m_opener.join();
    const std::lock_guard lock(m_mutex);
    if (m_connection != nullptr)
        m_connection->join();
}

bool TcpSource::finished() const
{
    // While the opener runs, a connection may still appear. Once it is done, a null connection
    // means the opening failed or was cancelled.
    if (!m_openerDone.load())
        return false;
    const std::lock_guard lock(m_mutex);
    return m_connection == nullptr || m_connection->finished();
}

std::string TcpSource::describe() const
{
    return formatEndpoint(m_settings.host, m_settings.port);
}

std::int64_t TcpSource::lastInputMs() const
{
    const std::lock_guard lock(m_mutex);
    return m_connection != nullptr ? m_connection->lastInputMs() : -1;
}

int TcpSource::socketDescriptor() const
{
    const std::lock_guard lock(m_mutex);
    return m_connection != nullptr ? m_connection->socketDescriptor() : -1;
}

}  // namespace varno::link
