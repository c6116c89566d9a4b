// What every source promises its owner, for the serial and TCP kinds over a
// pseudo-terminal and a loopback server: it says opened, delivers the frames,
// says why it ended (did not open, or lost, with the cause), and a stop asked
// while it opens or reads ends it without a word.

#include <gtest/gtest.h>

#include <netinet/tcp.h>
#include <sys/socket.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "link/pause.h"
#include "link/serial_source.h"
#include "link/tcp_source.h"
#include "support/loopback_server.h"
#include "support/pty_pair.h"
#include "support/temp_dir.h"

namespace varno::link {
namespace {

using namespace std::chrono_literals;
using testing::LoopbackServer;
using testing::PtyPair;

// What a source told, collected for the test's thread.
class Told {
public:
    // Builds the three callbacks a source calls. Each one captures this, so the Told must outlive
    // every call the source makes. Each callback takes the mutex and notifies, which wakes
    // waitFor. A frame is stored as "kind:text".
    SourceDelivery delivery()
    {
        SourceDelivery d;
        d.frames = [this](int kind, std::unique_ptr<FrameEvent> e) {
            const std::lock_guard lock(m_mutex);
            m_frames.push_back(std::to_string(kind) + ":" + e->text);
            m_changed.notify_all();
        };
        d.opened = [this] {
            const std::lock_guard lock(m_mutex);
            ++m_opened;
            m_changed.notify_all();
        };
        d.ended = [this](const SourceEnd& end) {
            const std::lock_guard lock(m_mutex);
            m_ends.push_back(end);
            m_changed.notify_all();
        };
        return d;
    }
    // Evaluates the predicate under the mutex each time a callback notifies. Returns false if it
    // still fails when the timeout (5 s by default) runs out.
    bool waitFor(auto done, std::chrono::milliseconds timeout = 5s)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, timeout, [&] { return done(); });
    }
    bool opened() { return waitFor([&] { return m_opened > 0; }); }
    bool frames(std::size_t n) { return waitFor([&] { return m_frames.size() >= n; }); }
    // Returns only the first end reported, or nullopt on timeout. The lock is released between the
    // wait and the read, which is harmless because ends are only ever appended.
    std::optional<SourceEnd> end(std::chrono::milliseconds timeout = 5s)
    {
        if (!waitFor([&] { return !m_ends.empty(); }, timeout))
            return std::nullopt;
        const std::lock_guard lock(m_mutex);
        return m_ends.front();
    }
    std::vector<std::string> framesSeen()
    {
        const std::lock_guard lock(m_mutex);
        return m_frames;
    }
    int openings()
    {
        const std::lock_guard lock(m_mutex);
        return m_opened;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_opened = 0;
    std::vector<std::string> m_frames;
    std::vector<SourceEnd> m_ends;
};

class SourceTest : public ::testing::Test {
protected:
    // Sets the pause scale to zero for each test and puts it back to 1.0 afterwards.
    void SetUp() override { setPauseScale(0.0); }
    void TearDown() override { setPauseScale(1.0); }
};

// The port is cast to 16 bits, so a value above 65535 would wrap. The connect timeout is 2000 ms
// unless given.
std::unique_ptr<TcpSource> tcpSource(std::string host, int port, int timeoutMs = 2000)
{
    TcpSource::Settings settings;
    settings.host = std::move(host);
    settings.port = static_cast<std::uint16_t>(port);
    settings.connectTimeoutMs = timeoutMs;
    return std::make_unique<TcpSource>(std::move(settings));
}

std::unique_ptr<SerialSource> serialSource(std::string device)
{
    SerialSource::Settings settings;
    settings.device = std::move(device);
    return std::make_unique<SerialSource>(std::move(settings));
}

TEST_F(SourceTest, AServerDeliversItsFramesUntilItLeaves)
{
    LoopbackServer server;
    Told told;
    auto source = tcpSource("127.0.0.1", server.port());
    EXPECT_EQ(source->describe(), "127.0.0.1:" + std::to_string(server.port()));
    source->start(told.delivery());
    // The server accepts first; only then is the source expected to report opened.
    ASSERT_TRUE(server.accept());
    ASSERT_TRUE(told.opened());
    ASSERT_TRUE(server.send("[960A1B2CABCD]\r\n"));
    ASSERT_TRUE(told.frames(1));
    EXPECT_GE(source->lastInputMs(), 0);

    // Keepalive finds a server that dies without closing.
    const int fd = source->socketDescriptor();
    // size is set once to sizeof(int) and reused for all four options, because each option is an
    // int.
    int on = 0, idle = 0, interval = 0, probes = 0;
    socklen_t size = sizeof on;
    ASSERT_EQ(::getsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, &size), 0);
    ::getsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, &size);
    ::getsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, &size);
    ::getsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, &size);
    EXPECT_EQ(on, 1);
    // For example, idle 10 s, interval 5 s and 4 probes give 10 + 5 * 4 = 30 s, which is within
    // the bound.
    EXPECT_LE(idle + interval * probes, 35) << "a dead peer is found within about 30 s";

    // An orderly close must end the source as Lost, with a cause that names the server.
    server.closeClient();
    const auto end = told.end();
    ASSERT_TRUE(end);
    EXPECT_EQ(end->kind, SourceEnd::Kind::Lost);
    EXPECT_EQ(end->cause, "le serveur 127.0.0.1:" + std::to_string(server.port()) + " a fermé la connexion");
    source->join();
    EXPECT_TRUE(source->finished());
    // The brackets and the line end are stripped from the delivered text. The kind is 351 for both
    // frames these tests send.
    EXPECT_EQ(told.framesSeen(), std::vector<std::string>{"351:960A1B2CABCD"});
}

TEST_F(SourceTest, ADeviceDeliversItsFramesUntilItHangsUp)
{
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    Told told;
    auto source = serialSource(pty.path);
    source->start(told.delivery());
    ASSERT_TRUE(told.opened());
    // No line end is sent, so the closing bracket alone is enough for the serial source to deliver
    // the frame.
    ASSERT_TRUE(pty.write("[5A0A1B2CAB]"));
    ASSERT_TRUE(told.frames(1));
    pty.closeMaster();
    const auto end = told.end();
    ASSERT_TRUE(end);
    EXPECT_EQ(end->kind, SourceEnd::Kind::Lost);
    // rfind(…, 0) == 0 checks that the cause starts with this text; more may follow it.
    EXPECT_EQ(end->cause.rfind(pty.path + " ne répond plus", 0), 0u) << end->cause;
    source->join();
    EXPECT_EQ(told.framesSeen(), std::vector<std::string>{"351:5A0A1B2CAB"});
}

TEST_F(SourceTest, ASourceThatCannotOpenSaysWhy)
{
    testing::TempDir dir;
    // The server is created and destroyed inside the block, so closedPort names a port that is
    // expected to be unused when the source connects.
    int closedPort = 0;
    {
        const LoopbackServer gone;
        closedPort = gone.port();
    }
    // Each case must end as OpenFailed with a non-empty cause containing the expected text, and
    // must never call opened.
    const struct {
        const char* name;
        std::function<std::unique_ptr<Source>()> make;
        std::string cause;
    } cases[] = {
        {"nothing listens", [&] { return tcpSource("127.0.0.1", closedPort); }, "aucun serveur n'écoute sur 127.0.0.1:"},
        {"no such name", [] { return tcpSource("", 10001); }, "nom d'hôte introuvable"},
        {"no such device", [&] { return serialSource(dir.file("ttyUSB9")); }, dir.file("ttyUSB9") + " introuvable"},
    };
    for (const auto& c : cases) {
        Told told;
        auto source = c.make();
        source->start(told.delivery());
        const auto end = told.end();
        ASSERT_TRUE(end) << c.name;
        EXPECT_EQ(end->kind, SourceEnd::Kind::OpenFailed) << c.name;
        EXPECT_NE(end->cause.find(c.cause), std::string::npos) << c.name << ": " << end->cause;
        EXPECT_FALSE(end->cause.empty()) << c.name;
        source->join();
        EXPECT_EQ(told.openings(), 0) << c.name;
    }
}

TEST_F(SourceTest, AStopWhileConnectingEndsItAtOnceAndWithoutAWord)
{
    // The filler connection below fills the zero backlog, so the source's connect stays pending.
    // Its 30 s timeout means only the stop can end it within the 1 s bound.
    LoopbackServer full(0);  // a full backlog: the attempt never completes
    const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(full.port());
    ASSERT_EQ(::connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    Told told;
    auto source = tcpSource("127.0.0.1", full.port(), 30000);
    source->start(told.delivery());
    // The pause gives the source time to start connecting before the stop is asked.
    std::this_thread::sleep_for(100ms);
    const auto asked = std::chrono::steady_clock::now();
    source->requestStop();
    source->join();
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 1s);
    EXPECT_TRUE(source->finished());
    // Waits only 100 ms for an ended call, which must not come after a stop.
    EXPECT_FALSE(told.end(100ms)) << "a stop is no failure";
    ::close(filler);
}

}  // namespace
}  // namespace varno::link
