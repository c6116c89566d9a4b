// systemd's notification protocol, against a datagram socket of the test's
// own named by NOTIFY_SOCKET, as a service manager listens: READY, STATUS and
// WATCHDOG at half the watchdog's interval, on a time the test moves by hand.

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "headless/service_notify.h"
#include "support/temp_dir.h"

namespace varno::headless {
namespace {

using testing::TempDir;

// The service manager's end: a datagram socket, and the environment a
// service is started with.
class Manager {
public:
    explicit Manager(const std::string& path) : m_fd(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        m_bound = m_fd >= 0 && ::bind(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        ::setenv("NOTIFY_SOCKET", path.c_str(), 1);
    }
    ~Manager()
    {
        for (const char* name : {"NOTIFY_SOCKET", "WATCHDOG_USEC", "WATCHDOG_PID"})
            ::unsetenv(name);
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Manager(const Manager&) = delete;
    Manager& operator=(const Manager&) = delete;

    bool ok() const { return m_bound; }
    // Every message sent so far, each whole.
    std::vector<std::string> received()
    {
        std::vector<std::string> messages;
        char buffer[4096];
        for (ssize_t n; (n = ::recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT)) >= 0;)
            messages.emplace_back(buffer, static_cast<std::size_t>(n));
        return messages;
    }

private:
    int m_fd;
    bool m_bound = false;
};

using Messages = std::vector<std::string>;

TEST(ServiceNotify, ReadyAndStatusReachTheManager)
{
    TempDir dir;
    Manager manager(dir.file("notify"));
    ASSERT_TRUE(manager.ok());
    ServiceNotifier notifier(0);
    EXPECT_TRUE(notifier.active());
    notifier.ready();
    notifier.status("frames=123 fps=820 log=/var/log/varno/dock1/VARNO_dock1_10122026_16h30.csv");
    notifier.status("one\nline");
    notifier.stopping();
    EXPECT_EQ(manager.received(),
              (Messages{"READY=1", "STATUS=frames=123 fps=820 log=/var/log/varno/dock1/VARNO_dock1_10122026_16h30.csv",
                        "STATUS=one line", "STOPPING=1"}));
}

TEST(ServiceNotify, TheWatchdogIsPingedAtHalfItsInterval)
{
    TempDir dir;
    Manager manager(dir.file("notify"));
    ASSERT_TRUE(manager.ok());
    ::setenv("WATCHDOG_USEC", "30000000", 1);  // WatchdogSec=30
    ::setenv("WATCHDOG_PID", std::to_string(::getpid()).c_str(), 1);
    ServiceNotifier notifier(10'000);
    EXPECT_EQ(notifier.watchdogPaceMs(), 15'000);
    EXPECT_EQ(notifier.nextPingDueMs(), 25'000);
    EXPECT_EQ(notifier.msUntilPing(20'000, 60'000), 5'000);
    EXPECT_EQ(notifier.msUntilPing(20'000, 1'000), 1'000);

    EXPECT_FALSE(notifier.pingIfDue(24'999));
    EXPECT_EQ(manager.received(), Messages{});
    EXPECT_TRUE(notifier.pingIfDue(25'000));
    EXPECT_EQ(manager.received(), Messages{"WATCHDOG=1"});
    EXPECT_EQ(notifier.nextPingDueMs(), 40'000);
    EXPECT_EQ(notifier.msUntilPing(41'000, 60'000), 0);
    // A loop that comes late pings once, and the pace counts from then.
    EXPECT_TRUE(notifier.pingIfDue(47'000));
    EXPECT_FALSE(notifier.pingIfDue(47'001));
    EXPECT_EQ(manager.received(), Messages{"WATCHDOG=1"});
    EXPECT_EQ(notifier.nextPingDueMs(), 62'000);
}

TEST(ServiceNotify, NothingHappensWithoutAManagerOrAWatchdogForThisProcess)
{
    TempDir dir;
    {
        // A watchdog meant for another process (the one that started us).
        Manager manager(dir.file("notify"));
        ASSERT_TRUE(manager.ok());
        ::setenv("WATCHDOG_USEC", "30000000", 1);
        ::setenv("WATCHDOG_PID", std::to_string(::getppid()).c_str(), 1);
        ServiceNotifier notifier(0);
        EXPECT_TRUE(notifier.active());
        EXPECT_EQ(notifier.watchdogPaceMs(), 0);
        EXPECT_EQ(notifier.nextPingDueMs(), ServiceNotifier::kNever);
        EXPECT_EQ(notifier.msUntilPing(0, 60'000), 60'000);
        EXPECT_FALSE(notifier.pingIfDue(1'000'000'000));
        EXPECT_EQ(manager.received(), Messages{});
    }
    // No NOTIFY_SOCKET (a run from a shell): nothing at all, whatever else is set.
    ::setenv("WATCHDOG_USEC", "30000000", 1);
    ServiceNotifier notifier(0);
    ::unsetenv("WATCHDOG_USEC");
    EXPECT_FALSE(notifier.active());
    EXPECT_EQ(notifier.nextPingDueMs(), ServiceNotifier::kNever);
    notifier.ready();
    notifier.status("frames=0");
    EXPECT_FALSE(notifier.pingIfDue(1'000'000'000));
}

}  // namespace
}  // namespace varno::headless
