// varno --headless left alone for months: servers reached over IPv6, readers
// that fall silent, peers that die without closing, and the signals a service
// gets (a closed ssh session, a stderr reader that went away, a stop in the
// middle of a name lookup or a connection attempt).

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "headless_process.h"
#include "support/temp_dir.h"

namespace varno::testing {
namespace {

using sim::testing::SimProcess;
using Clock = std::chrono::steady_clock;

// A reader frame that every test sends.
constexpr std::string_view kFrame = "[960A1B2CABCD]\r\n";

// The number after `key=` in the last line of `text` that holds `event`, -1
// when there is none.
long long figure(const std::string& text, const std::string& event, const std::string& key)
{
    const std::size_t line = text.rfind(" " + event + " ");
    if (line == std::string::npos)
        return -1;
    const std::size_t at = text.find(" " + key + "=", line);
    const std::size_t end = text.find('\n', line);
    if (at == std::string::npos || at > end)
        return -1;
    return std::atoll(text.c_str() + at + key.size() + 2);
}

// The frame lines of the one log file of `folder` (its header left out).
std::size_t loggedFrames(const std::string& folder)
{
    const auto files = logFiles(folder);
    if (files.size() != 1)
        return 0;
    const auto all = lines(readBytes(files[0]));
    return all.empty() ? 0 : all.size() - 1;
}

// Milliseconds from `signal` sent to the run's end, and its status.
struct Ending {
    int status;
    long long ms;
};
Ending endWith(Headless& logger, int signal)
{
    const auto sent = Clock::now();
    logger.process.signal(signal);
    const int status = logger.process.wait(10s);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent).count();
    std::printf("[ FIGURE ] %s to exit: %lld ms\n", strsignal(signal), static_cast<long long>(ms));
    return {status, static_cast<long long>(ms)};
}

// A stop is heard at once, whatever the run is doing (the bound leaves room
// for a loaded machine and the sanitizers).
constexpr long long kPromptMs = 200;
constexpr long long kPromptSlackMs = 800;

TEST(HeadlessUnattended, AnIpv6ServerIsReached)
{
    const int listener = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        GTEST_SKIP() << "no IPv6 loopback here";
    ::listen(listener, 1);
    socklen_t size = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
    const std::string where = "[::1]:" + std::to_string(ntohs(address.sin6_port));

    TempDir dir;
    Headless logger({"--tcp", where, "--log-dir", dir.path()});
    pollfd p{listener, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 10000), 1) << logger.process.errors();
    const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(client, 0);
    ASSERT_TRUE(logger.says("connected " + where)) << logger.process.errors();
    ASSERT_EQ(::send(client, kFrame.data(), kFrame.size(), MSG_NOSIGNAL), static_cast<ssize_t>(kFrame.size()));
    const auto deadline = Clock::now() + 10s;
    while (loggedFrames(dir.path()) < 1 && Clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    EXPECT_EQ(loggedFrames(dir.path()), 1u);
    EXPECT_EQ(logger.stop(), 0) << logger.process.errors();
    ::close(client);
    ::close(listener);
}

TEST(HeadlessUnattended, ASilentReaderIsClosedAndOpenedAgain)
{
    LoopbackServer server;
    TempDir dir;
    Headless logger({"--tcp", "127.0.0.1:" + std::to_string(server.port()), "--log-dir", dir.path(), "--silence", "1"});
    ASSERT_TRUE(server.accept(10000)) << logger.process.errors();
    ASSERT_TRUE(server.send(kFrame));
    ASSERT_TRUE(logger.says("connected")) << logger.process.errors();
    // Connected, and nothing more comes.
    ASSERT_TRUE(logger.says("silent nothing from 127.0.0.1:" + std::to_string(server.port()) + " for 1 s", 10s))
        << logger.process.errors();
    EXPECT_TRUE(server.accept(10000)) << "opened again after the usual pause: " << logger.process.errors();
    EXPECT_TRUE(logger.says("connected")) << logger.process.errors();
    EXPECT_EQ(logger.stop(), 0) << logger.process.errors();
    EXPECT_EQ(loggedFrames(dir.path()), 1u);
}

TEST(HeadlessUnattended, SighupStopsTheRunLikeSigtermWithEveryFrameReadLogged)
{
    SimProcess sim({"--listen=127.0.0.1:0", "--rate", "2000", "--tags", "5", "--seed", "3"});
    const std::string where = sim.readLine();
    ASSERT_EQ(where.rfind("127.0.0.1:", 0), 0u) << sim.errors();
    TempDir dir;
    Headless logger({"--tcp", where, "--log-dir", dir.path()});
    ASSERT_TRUE(logger.says("connected")) << logger.process.errors();
    const auto deadline = Clock::now() + 10s;
    while (loggedFrames(dir.path()) < 500 && Clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    const Ending end = endWith(logger, SIGHUP);
    EXPECT_EQ(end.status, 0) << logger.process.errors();
    EXPECT_LT(end.ms, kPromptMs + kPromptSlackMs);
    EXPECT_NE(logger.process.errors().find("stopping SIGHUP"), std::string::npos);
    const long long stopped = figure(logger.process.errors(), "stopped", "frames");
    EXPECT_EQ(figure(logger.process.errors(), "stopped", "read"), -1) << "every frame read was logged";
    EXPECT_GE(stopped, 500);
    EXPECT_EQ(static_cast<long long>(loggedFrames(dir.path())), stopped);
}

TEST(HeadlessUnattended, AReportStreamThatIsGoneDoesNotStopTheLogging)
{
    LoopbackServer server;
    TempDir dir;
    Headless logger({"--tcp", "127.0.0.1:" + std::to_string(server.port()), "--log-dir", dir.path()});
    ASSERT_TRUE(server.accept(10000)) << logger.process.errors();
    ASSERT_TRUE(logger.says("connected")) << logger.process.errors();
    // Its reader goes away: every report from now on meets a broken pipe.
    logger.process.closeErrors();
    logger.process.signal(SIGUSR1);
    std::this_thread::sleep_for(200ms);
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(server.send(kFrame));
        logger.process.signal(SIGUSR1);
        std::this_thread::sleep_for(100ms);
    }
    const auto deadline = Clock::now() + 10s;
    while (loggedFrames(dir.path()) < 3 && Clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    EXPECT_EQ(loggedFrames(dir.path()), 3u) << "still logging";
    const Ending end = endWith(logger, SIGTERM);
    EXPECT_EQ(end.status, 0) << "not ended by SIGPIPE";
}

TEST(HeadlessUnattended, SigtermDuringAConnectionAttemptIsHeardAtOnce)
{
    // A listener whose backlog is full drops further connection requests.
    LoopbackServer full(0);
    const int filler = sim::testing::connectLoopback(full.port());
    ASSERT_GE(filler, 0);
    TempDir dir;
    Headless logger({"--tcp", "127.0.0.1:" + std::to_string(full.port()), "--log-dir", dir.path()});
    ASSERT_TRUE(logger.says("log ")) << logger.process.errors();
    std::this_thread::sleep_for(300ms);  // well into the attempt
    const Ending end = endWith(logger, SIGTERM);
    EXPECT_EQ(end.status, 0) << logger.process.errors();
    EXPECT_LT(end.ms, kPromptMs + kPromptSlackMs);
    EXPECT_EQ(logger.process.errors().find("unreachable"), std::string::npos) << "stopped before the attempt ended";
    ::close(filler);
}

// The process's own network and mount namespaces, with a name server on
// loopback that never answers; false where this cannot be made (not root).
bool silentNameServer(const std::string& scratch, int& server)
{
    if (::unshare(CLONE_NEWNS | CLONE_NEWNET) != 0)
        return false;
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return false;
    if (std::system("ip link set lo up") != 0)
        return false;
    const std::string conf = scratch + "/resolv.conf";
    std::FILE* f = std::fopen(conf.c_str(), "w");
    if (f == nullptr)
        return false;
    std::fputs("nameserver 127.0.0.1\noptions timeout:30 attempts:3\n", f);
    std::fclose(f);
    if (::mount(conf.c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) != 0)
        return false;
    server = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(53);
    return server >= 0 && ::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

TEST(HeadlessUnattended, SigtermDuringANameLookupThatNeverAnswersIsHeardAtOnce)
{
    TempDir scratch;
    int server = -1;
    if (!silentNameServer(scratch.path(), server))
        GTEST_SKIP() << "needs namespaces of its own (root) for a name server that never answers";
    TempDir dir;
    Headless logger({"--tcp", "reader.varno-test.example:10001", "--log-dir", dir.path()});
    ASSERT_TRUE(logger.says("log ")) << logger.process.errors();
    // The question reaches the name server, which keeps quiet.
    pollfd p{server, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 10000), 1) << "no lookup: " << logger.process.errors();
    const Ending end = endWith(logger, SIGTERM);
    EXPECT_EQ(end.status, 0) << logger.process.errors();
    EXPECT_LT(end.ms, kPromptMs + kPromptSlackMs);
    ::close(server);
}

// A peer that dies without closing (its packets dropped, in a network of the
// test's own): keepalive gives the connection up, and the run connects again
// once the peer is back.
TEST(HeadlessUnattended, APeerThatDiesWithoutClosingIsGivenUpAndFoundAgain)
{
    if (::unshare(CLONE_NEWNET) != 0 || std::system("ip link set lo up") != 0)
        GTEST_SKIP() << "needs a network namespace of its own (root)";
    if (std::system("iptables -L INPUT -n >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "needs iptables";
    LoopbackServer server;
    const std::string port = std::to_string(server.port());
    TempDir dir;
    Headless logger({"--tcp", "127.0.0.1:" + port, "--log-dir", dir.path(), "--silence", "0"});
    ASSERT_TRUE(server.accept(10000)) << logger.process.errors();
    ASSERT_TRUE(server.send(kFrame));
    ASSERT_TRUE(logger.says("connected")) << logger.process.errors();

    const std::string drop = "INPUT -p tcp --sport " + port + " -j DROP";
    ASSERT_EQ(std::system(("iptables -A " + drop).c_str()), 0);
    const auto dead = Clock::now();
    const bool lost = logger.says("lost ", 40s);
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - dead).count();
    std::printf("[ FIGURE ] dead peer given up after %lld s\n", static_cast<long long>(seconds));
    ASSERT_TRUE(lost) << logger.process.errors();
    ASSERT_EQ(std::system(("iptables -D " + drop).c_str()), 0);
    EXPECT_TRUE(server.accept(10000)) << logger.process.errors();
    EXPECT_TRUE(logger.says("connected")) << logger.process.errors();
    EXPECT_EQ(logger.stop(), 0) << logger.process.errors();
}

}  // namespace
}  // namespace varno::testing
