// varno --headless started as systemd starts a Type=notify service with a
// watchdog: NOTIFY_SOCKET names a datagram socket of the test's own, and the
// run tells it READY once its log is open, its status, WATCHDOG from its loop
// at half of WATCHDOG_USEC, and STOPPING when SIGTERM ends it.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "sim_process.h"
#include "support/loopback_server.h"
#include "support/temp_dir.h"

namespace varno::testing {
namespace {

using namespace std::chrono_literals;
using sim::testing::SimProcess;

TEST(HeadlessService, ReadyStatusWatchdogAndStoppingReachTheServiceManager)
{
    TempDir dir;
    const std::string socketPath = dir.file("notify");
    const int manager = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(manager, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(manager, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    timeval wait{0, 100000};
    ::setsockopt(manager, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);

    LoopbackServer server;
    ::setenv("NOTIFY_SOCKET", socketPath.c_str(), 1);
    ::setenv("WATCHDOG_USEC", "400000", 1);  // pings every 200 ms
    SimProcess varno(VARNO_PATH, {"--headless", "--tcp", "127.0.0.1:" + std::to_string(server.port()), "--log-dir",
                                  dir.path(), "--name", "dock1"});
    ::unsetenv("NOTIFY_SOCKET");
    ::unsetenv("WATCHDOG_USEC");

    // Everything the run sends for `span`, in order.
    auto listen = [&](std::chrono::milliseconds span) {
        std::vector<std::string> got;
        const auto end = std::chrono::steady_clock::now() + span;
        char buffer[4096];
        while (std::chrono::steady_clock::now() < end) {
            const ssize_t n = ::recv(manager, buffer, sizeof buffer, 0);
            if (n > 0)
                got.emplace_back(buffer, static_cast<std::size_t>(n));
        }
        return got;
    };
    auto count = [](const std::vector<std::string>& messages, const std::string& message) {
        return std::count(messages.begin(), messages.end(), message);
    };

    ASSERT_TRUE(varno.waitForError(" log " + dir.path() + "/VARNO_dock1_")) << varno.errors();
    EXPECT_NE(varno.errors().find(" name dock1"), std::string::npos) << varno.errors();
    const std::vector<std::string> first = listen(2100ms);
    ASSERT_GE(first.size(), 2u);
    EXPECT_EQ(first[0].rfind("STATUS=log=" + dir.path() + "/VARNO_dock1_", 0), 0u) << first[0];
    EXPECT_EQ(first[1], "READY=1");
    // About ten pings in two seconds, at 200 ms: never a burst, never a gap.
    const auto pings = count(first, "WATCHDOG=1");
    EXPECT_GE(pings, 7) << "pings in 2.1 s";
    EXPECT_LE(pings, 12) << "pings in 2.1 s";

    varno.signal(SIGUSR1);
    ASSERT_TRUE(varno.waitForError("status frames=0")) << varno.errors();
    const std::vector<std::string> status = listen(300ms);
    EXPECT_EQ(std::count_if(status.begin(), status.end(),
                            [](const std::string& m) {
                                return m.rfind("STATUS=frames=0 fps=0 last=none tags=0 log=", 0) == 0;
                            }),
              1)
        << ::testing::PrintToString(status);

    varno.signal(SIGTERM);
    EXPECT_EQ(varno.wait(), 0) << varno.errors();
    const std::vector<std::string> last = listen(300ms);
    EXPECT_EQ(count(last, "STOPPING=1"), 1) << ::testing::PrintToString(last);
    ::close(manager);
}

}  // namespace
}  // namespace varno::testing
