/*
 * Publishes a reader's committed frames from a disk spool to the broker and keeps a retained
 * status message up to date, on a thread of its own. The logging side calls add and commit, which
 * put frame members in the spool and wake the thread, and setStatus records source, log and rate
 * under a mutex. The thread connects with a clean session and an offline will. On each turn it
 * fills up to maxInFlight batches from the spool's cursor, publishes a changed status, then pumps
 * the client. Acknowledgements move the spool's acked position forward; a refusal or a lost
 * connection drops the client and retries after a growing delay.
 */
#include "bus/publisher.h"

#include <mosquitto.h>

#include <algorithm>
#include <cstdio>

#include "link/frame_hand_over.h"

namespace varno::bus {

namespace {

// The monotonic clock the rest of a run reads.
constexpr auto steadyMs = &link::FrameHandOver::steadyMilliseconds;

// Rounds up to whole seconds: 1500 ms gives "2 s" and 0 gives "0 s".
std::string seconds(int ms)
{
    return std::to_string((ms + 999) / 1000) + " s";
}

}  // namespace

// Gives nothing, with `error` set by Spool::open, when the spool cannot be opened. The thread is
// started later, by start.
std::unique_ptr<Publisher> Publisher::open(PublisherSettings settings, const log::Clock& clock, PublisherEvent event,
                                           std::string& error)
{
    std::unique_ptr<Spool> spool = Spool::open(settings.spoolDirectory, error, settings.spoolLimitBytes);
    if (spool == nullptr)
        return nullptr;
    return std::unique_ptr<Publisher>(new Publisher(std::move(settings), clock, std::move(event), std::move(spool)));
}

Publisher::Publisher(PublisherSettings settings, const log::Clock& clock, PublisherEvent event,
                     std::unique_ptr<Spool> spool)
    : m_settings(std::move(settings)),
      m_clock(clock),
      m_event(std::move(event)),
      m_spool(std::move(spool)),
      m_framesTopic(framesTopic(m_settings.name)),
      m_statusTopic(statusTopic(m_settings.name))
{
}

Publisher::~Publisher()
{
    // With no drain time, shutDown sends no pending batch, but it still publishes the offline
    // status if the connection was accepted.
    stop(0);
}

void Publisher::start()
{
    if (!m_thread.joinable())
        m_thread = std::thread([this] { threadMain(); });
}

void Publisher::stop(int drainMs)
{
    if (!m_thread.joinable())
        return;
    // The drain time and m_stopping are set before waking the thread. m_stop ends a back-off wait
    // or a connect in progress, and m_wake ends a pump.
    m_drainMs = drainMs;
    m_stopping = true;
    m_stop.set();
    m_wake.set();
    m_thread.join();
}

void Publisher::add(int kind, log::ClockReading at, std::string_view text, const FrameFields* fields)
{
    m_spool->add(frameMembers(m_clock, at, kind, text, fields));
}

std::optional<std::string> Publisher::commit()
{
    auto failure = m_spool->commit();
    m_wake.set();
    return failure;
}

void Publisher::setStatus(const std::string& source, const std::string& log, double rate)
{
    {
        const std::lock_guard lock(m_statusMutex);
        // An unchanged status sets no flag and wakes nothing, so a steady rate is never
        // republished.
        if (source == m_source && log == m_log && rate == m_rate)
            return;
        m_source = source;
        m_log = log;
        m_rate = rate;
        m_statusChanged = true;
    }
    m_wake.set();
}

std::string Publisher::statusPayloadNow(bool online)
{
    ReaderStatus status;
    status.name = m_settings.name;
    status.online = online;
    {
        const std::lock_guard lock(m_statusMutex);
        status.source = m_source;
        status.log = m_log;
        // An offline status always carries rate 0. Building any payload clears m_statusChanged,
        // including the will's.
        status.rate = online ? m_rate : 0;
        m_statusChanged = false;
    }
    status.time = isoTime(m_clock, m_clock.nowMillis());
    return statusPayload(status);
}

void Publisher::threadMain()
{
    // nextTry is in steadyMs time; its starting value of 0 means the first connection is tried at
    // once.
    std::int64_t nextTry = 0;
    while (!m_stopping.load()) {
        if (m_client == nullptr) {
            const std::int64_t now = steadyMs();
            if (now < nextTry) {
                // This waits on m_stop, not m_wake, so only stop cuts a back-off short.
                m_stop.wait(static_cast<int>(nextTry - now));
                continue;
            }
            if (!connectOnce()) {
                nextTry = steadyMs() + m_retryMs;
                continue;
            }
        }
        // Cleared before the work, so a commit or setStatus arriving during fill or publish still
        // ends the coming pump early.
        m_wake.clear();
        if (m_connack)
            connectionAccepted();
        if (m_accepted.load()) {
            fill();
            bool changed = false;
            {
                const std::lock_guard lock(m_statusMutex);
                changed = m_statusChanged;
            }
            if (changed)
                publishStatus(true);
            reportSpool(false);
        }
        // Returns a non-empty cause when the connection is lost, and returns after a wake or 1000
        // ms.
        std::string lost = m_client->pump(m_wake, 1000);
        if (!m_refused.empty()) {
            // The delay doubles within [firstRetryMs, longestRetryMs]; from 0, after an accepted
            // connection, the clamp gives firstRetryMs. The same cause is told only once in a row.
            m_retryMs = std::clamp(m_retryMs * 2, m_settings.firstRetryMs, m_settings.longestRetryMs);
            if (m_refused != m_lastCause)
                say("refused", m_refused + "; next try in " + seconds(m_retryMs));
            m_lastCause = m_refused;
            dropConnection();
            nextTry = steadyMs() + m_retryMs;
        } else if (!lost.empty() && !m_stopping.load()) {
            const bool wasAccepted = m_accepted.load();
            // Losing an accepted connection retries after firstRetryMs and is always told. Losing
            // one that was never accepted backs off further and is told only when its cause
            // changes.
            m_retryMs = wasAccepted ? m_settings.firstRetryMs
                                    : std::clamp(m_retryMs * 2, m_settings.firstRetryMs, m_settings.longestRetryMs);
            if (wasAccepted || lost != m_lastCause)
                say("published-lost", lost + "; next try in " + seconds(m_retryMs));
            m_lastCause = lost;
            dropConnection();
            nextTry = steadyMs() + m_retryMs;
        }
    }
    shutDown(m_drainMs.load());
}

bool Publisher::connectOnce()
{
    ClientSettings settings = m_settings.client;
    if (settings.clientId.empty())
        settings.clientId = "varno-pub-" + m_settings.name;
    settings.cleanStart = true;  // the spool, not the broker, keeps what is not acknowledged
    settings.sessionExpirySeconds = 0;
    settings.willTopic = m_statusTopic;
    settings.willPayload = statusPayloadNow(false);
    m_refused.clear();
    m_client = std::make_unique<MqttClient>(
        settings, ClientHandlers{[this](int reason) { onConnected(reason); },
                                 [this](int mid, int reason) { onPublished(mid, reason); }, nullptr, nullptr});
    const std::string failure = m_client->connect(m_stop);
    // When connect returns with no failure but the client is stopped, the attempt is dropped
    // without backing off or telling.
    if (failure.empty() && !m_client->stopped())
        return true;
    if (!failure.empty()) {
        m_retryMs = std::clamp(m_retryMs * 2, m_settings.firstRetryMs, m_settings.longestRetryMs);
        if (failure != m_lastCause)
            say("published-lost", failure + "; next try in " + seconds(m_retryMs));
        m_lastCause = failure;
    }
    m_client.reset();
    return false;
}

void Publisher::dropConnection()
{
    m_client.reset();
    // Unacknowledged batches are forgotten here, because connectionAccepted restarts the cursor
    // just after the spool's acked seq and sends them again.
    m_inFlight.clear();
    m_accepted = false;
    m_connack = false;
    m_statusMid = -1;
}

void Publisher::onConnected(int reason)
{
    // Only noted: libmosquitto holds a lock of its own around its callbacks,
    // and what follows publishes; the thread's loop does it (connectionAccepted).
    if (reason != 0)
        m_refused = MqttClient::refusal(reason);
    else
        m_connack = true;
}

void Publisher::connectionAccepted()
{
    m_connack = false;
    m_accepted = true;
    // Reset to 0 so that the next doubling starts from firstRetryMs through the clamp.
    m_retryMs = 0;
    m_lastCause.clear();
    m_inFlight.clear();
    // Everything not acknowledged is sent again: with 40 acked, reading starts at seq 41.
    m_cursor = m_spool->acked() + 1;
    say("published-connected", m_client->settings().broker.text());
    publishStatus(true);
    reportSpool(true);
}

void Publisher::onPublished(int mid, int reason)
{
    // The status publish is told apart by its mid; m_statusMid is -1 while no status is pending.
    if (mid == m_statusMid) {
        m_statusAcked = true;
        return;
    }
    for (InFlight& sent : m_inFlight) {
        if (sent.mid != mid)
            continue;
        // Reason codes of 0x80 and above are failures; the loop sees m_refused and drops the
        // connection.
        if (reason >= 0x80) {
            m_refused = "publication refusée sur " + m_framesTopic + " : " + MqttClient::refusal(reason);
            return;
        }
        sent.acked = true;
        break;
    }
    // The spool's position only moves over an unbroken run of acknowledgements.
    std::uint64_t acked = 0;
    // With batches ending at 50, 80 and 120 in flight and only 80's acknowledged, nothing moves.
    // When 50's acknowledgement comes, the spool moves to 80.
    while (!m_inFlight.empty() && m_inFlight.front().acked) {
        acked = m_inFlight.front().lastSeq;
        m_inFlight.pop_front();
    }
    if (acked > 0)
        m_spool->acknowledge(acked);
}

void Publisher::fill()
{
    BatchWriter batch(m_settings.name);
    while (static_cast<int>(m_inFlight.size()) < m_settings.maxInFlight) {
        m_records.clear();
        // Stops when the spool holds nothing from m_cursor on; batchFrames and batchBytes bound
        // the size of one message.
        if (!m_spool->read(m_cursor, m_settings.batchFrames, m_settings.batchBytes, m_records))
            return;
        for (const Spool::Record& record : m_records)
            batch.add(record.seq, record.payload);
        int mid = 0;
        if (!m_client->publish(m_framesTopic, batch.finish(), false, &mid))
            return;  // the connection is going: pump() tells
        // Each in-flight entry records its mid and the last seq it carries, which is the point the
        // spool is acknowledged to.
        m_inFlight.push_back({mid, m_records.back().seq, false});
        m_cursor = m_records.back().seq + 1;
    }
}

void Publisher::publishStatus(bool online)
{
    int mid = 0;
    m_statusAcked = false;
    // The status is retained, and m_statusAcked turns true in onPublished when its mid comes back.
    if (m_client->publish(m_statusTopic, statusPayloadNow(online), true, &mid))
        m_statusMid = mid;
}

void Publisher::reportSpool(bool force)
{
    // Committed minus acked, kept from going below zero: 1000 committed and 400 acked gives 600
    // waiting.
    const std::uint64_t waiting = m_spool->lastCommitted() - std::min(m_spool->lastCommitted(), m_spool->acked());
    const std::int64_t now = steadyMs();
    // On connection (force), a report is made whenever anything waits. Otherwise one is made only
    // when more than two batches' worth waits and spoolReportMs has passed since the last report.
    if (force ? waiting == 0 : (waiting <= 2 * m_settings.batchFrames || now - m_lastSpoolReport < m_settings.spoolReportMs))
        return;
    m_lastSpoolReport = now;
    char mib[32];
    std::snprintf(mib, sizeof mib, "%.1f", static_cast<double>(m_spool->bytes()) / (1024.0 * 1024.0));
    say("spool", std::to_string(waiting) + " frames, " + mib + " MiB to send");
}

void Publisher::shutDown(int drainMs)
{
    // Without an accepted connection there is nothing to drain or to say offline through, so the
    // client is simply dropped.
    if (m_client == nullptr || !m_accepted.load()) {
        m_client.reset();
        return;
    }
    // The logging thread has stopped: what it committed goes out while the
    // broker takes it, for a while.
    m_wake.clear();
    const std::int64_t deadline = steadyMs() + drainMs;
    while (steadyMs() < deadline && m_refused.empty()) {
        fill();
        // Done when no batch is in flight and the cursor has passed every committed seq.
        if (m_inFlight.empty() && m_cursor > m_spool->lastCommitted())
            break;
        if (!m_client->pump(m_wake, 50).empty()) {
            dropConnection();
            return;
        }
    }
    publishStatus(false);
    const std::int64_t statusDeadline = steadyMs() + 1000;
    // Allows up to one second for the offline status to be acknowledged before disconnecting.
    while (!m_statusAcked && steadyMs() < statusDeadline) {
        if (!m_client->pump(m_wake, 50).empty()) {
            dropConnection();
            return;
        }
    }
    m_client->disconnect();
    dropConnection();
}

}  // namespace varno::bus
