#pragma once
// A reader's TCP server as a source of frames. The name lookup and the
// connection attempt run on an opening thread of the source's own, so that
// whoever opens it stays free to hear a stop at once; the connection then
// receives on its own thread (tcp_link.h).
//
// Threads: start(), join() and the destructor on the owner's thread;
// requestStop() from any. The opening thread writes `m_connection` once,
// under `m_mutex`, which also guards every other access to it; `m_delivery`
// is written by start() before the opening thread exists and only read after.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "link/manual_reset_event.h"
#include "link/source.h"
#include "link/tcp_link.h"

namespace varno::link {

class TcpSource final : public Source {
public:
    // A message of the receiving thread (tcp_link.h), with the cause of the
    // loss beside the first one that follows a loss (empty otherwise).
    using MessageSink = std::function<void(const std::string& message, const std::string& lossCause)>;

    struct Settings {
        std::string host;  // a name, a dotted IPv4 address or an IPv6 literal (no brackets)
        std::uint16_t port = 0;
        int connectTimeoutMs = TcpConnection::kDefaultConnectTimeoutMs;
        // The window's orderly disconnect keeps its pauses; a logger closes at once.
        bool shutdownPauses = false;
        MessageSink messages;  // none: the messages are dropped
    };

    explicit TcpSource(Settings settings);
    ~TcpSource() override;

    void start(SourceDelivery delivery) override;
    void requestStop() override;
    void join() override;
    bool finished() const override;
    std::string describe() const override;
    std::int64_t lastInputMs() const override;

    // The open connection's socket, -1 while there is none.
    int socketDescriptor() const;

private:
    void openOnThread();

    const Settings m_settings;
    SourceDelivery m_delivery;
    ManualResetEvent m_cancel;
    std::atomic<bool> m_stopRequested{false};
    std::atomic<bool> m_openerDone{false};
    std::thread m_opener;
    mutable std::mutex m_mutex;
    std::unique_ptr<TcpConnection> m_connection;
};

// "host:port", or "[host]:port" for an IPv6 literal.
std::string formatEndpoint(const std::string& host, std::uint16_t port);

}  // namespace varno::link
