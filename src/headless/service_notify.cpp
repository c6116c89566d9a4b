#include "headless/service_notify.h"

#include <systemd/sd-daemon.h>

#include <algorithm>
#include <cstdlib>

namespace varno::headless {

ServiceNotifier::ServiceNotifier(std::int64_t nowMs)
{
    const char* socket = std::getenv("NOTIFY_SOCKET");
    m_active = socket != nullptr && socket[0] != '\0';
    std::uint64_t usec = 0;
    // > 0 only when WATCHDOG_USEC is set and WATCHDOG_PID, if set, is ours.
    if (m_active && sd_watchdog_enabled(0, &usec) > 0 && usec > 0) {
        m_paceMs = std::max<std::int64_t>(1, static_cast<std::int64_t>(usec / 2000));
        m_nextPingMs = nowMs + m_paceMs;
    }
}

void ServiceNotifier::send(const std::string& message)
{
    if (!m_active)
        return;
    // A manager that went away is nothing to stop logging for: the result is
    // not looked at.
    (void)sd_notify(0, message.c_str());
}

void ServiceNotifier::ready()
{
    send("READY=1");
}

void ServiceNotifier::stopping()
{
    send("STOPPING=1");
}

void ServiceNotifier::status(const std::string& text)
{
    std::string line = text;
    std::replace(line.begin(), line.end(), '\n', ' ');
    send("STATUS=" + line);
}

int ServiceNotifier::msUntilPing(std::int64_t nowMs, int longestMs) const
{
    if (m_nextPingMs == kNever)
        return longestMs;
    return static_cast<int>(std::clamp<std::int64_t>(m_nextPingMs - nowMs, 0, longestMs));
}

bool ServiceNotifier::pingIfDue(std::int64_t nowMs)
{
    if (m_nextPingMs == kNever || nowMs < m_nextPingMs)
        return false;
    send("WATCHDOG=1");
    // From now, not from when it was due: a late loop must not send a burst.
    m_nextPingMs = nowMs + m_paceMs;
    return true;
}

}  // namespace varno::headless
