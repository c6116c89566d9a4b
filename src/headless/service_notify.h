#pragma once
// A headless run as a systemd service (Type=notify, WatchdogSec=): systemd
// waits for READY=1 before it calls the service started, shows the last
// STATUS= text in `systemctl status`, and restarts a service whose WATCHDOG=1
// pings stop for the watchdog's interval: a run whose loop is stuck is
// restarted, where a process that merely still exists would not be. The
// messages go to the datagram socket named by NOTIFY_SOCKET, through
// libsystemd's sd_notify; without that variable (a run from a shell) nothing
// is sent. The watchdog's interval comes from WATCHDOG_USEC (for this process
// only, when WATCHDOG_PID names another), and the pings go at half of it.
//
// Threads: one thread at a time (the run's own).

#include <cstdint>
#include <string>

namespace varno::headless {

class ServiceNotifier {
public:
    // Reads NOTIFY_SOCKET, WATCHDOG_USEC and WATCHDOG_PID; `nowMs` is the
    // monotonic time the watchdog's pace counts from.
    explicit ServiceNotifier(std::int64_t nowMs);

    // Whether a service manager listens (NOTIFY_SOCKET is set).
    bool active() const { return m_active; }

    // READY=1: the service does what it is for (the log is open).
    void ready();
    // STATUS=<text>, one line.
    void status(const std::string& text);
    // STOPPING=1: the run is ending (SIGTERM), no longer a failure to watch.
    void stopping();

    // The time between two pings, half the watchdog's interval; 0 without a watchdog.
    std::int64_t watchdogPaceMs() const { return m_paceMs; }
    // When the next ping is due, in the monotonic milliseconds of `nowMs`;
    // kNever without a watchdog. A loop bounds its waits by it.
    std::int64_t nextPingDueMs() const { return m_nextPingMs; }
    static constexpr std::int64_t kNever = INT64_MAX;
    // Milliseconds a wait may last from `nowMs` before the next ping is due
    // (0 when it is due), at most `longestMs`.
    int msUntilPing(std::int64_t nowMs, int longestMs) const;
    // WATCHDOG=1 when it is due at `nowMs`; the next is due a pace later.
    // True when one was sent.
    bool pingIfDue(std::int64_t nowMs);

private:
    void send(const std::string& message);

    bool m_active = false;
    std::int64_t m_paceMs = 0;
    std::int64_t m_nextPingMs = kNever;
};

}  // namespace varno::headless
