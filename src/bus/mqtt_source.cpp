/*
 * Runs an MQTT subscription on a thread of its own and turns each batch received on one reader's
 * frames topic into frame events for a link delivery. start stores the delivery callbacks and
 * launches threadMain, which owns the MqttClient, subscribes once CONNACK accepts, and pumps until
 * a stop, a refusal or a loss, also waking when the hand-over has something due. onMessage checks
 * each batch, drops sequence numbers already seen, reports gaps and delivers frames in order,
 * advancing m_lastSeq. end reports the finish once, and not at all after a requested stop.
 */
#include "bus/mqtt_source.h"

#include <mosquitto.h>

#include <algorithm>

#include "bus/payload.h"
#include "link/frame_hand_over.h"

namespace varno::bus {

std::string collectorClientId(const std::string& collector, const std::string& name)
{
    std::string id = "varno-col-";
    // Every byte outside 0-9, a-z, A-Z and '-' becomes '_': collector "Salle 1" with name "north"
    // gives "varno-col-Salle_1-north".
    for (const char c : collector)
        id.push_back((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' ? c : '_');
    return id + "-" + name;
}

MqttSource::MqttSource(MqttSourceSettings settings)
    : m_settings(std::move(settings)), m_lastSeq(m_settings.lastSeq)
{
}

MqttSource::~MqttSource()
{
    // Stop first, then join: the thread must not outlive the members its lambdas use.
    requestStop();
    join();
}

void MqttSource::start(link::SourceDelivery delivery)
{
    m_delivery = std::move(delivery);
    m_thread = std::thread([this] { threadMain(); });
}

void MqttSource::requestStop()
{
    m_stop.set();
}

void MqttSource::join()
{
    if (m_thread.joinable())
        m_thread.join();
}

void MqttSource::end(link::SourceEnd::Kind kind, const std::string& cause)
{
    // Reported once; after a requested stop the owner already knows why it ended, so nothing is
    // sent.
    if (m_ended || m_stop.isSet())
        return;
    m_ended = true;
    if (m_delivery.ended) {
        link::SourceEnd end;
        end.kind = kind;
        end.cause = cause;
        m_delivery.ended(end);
    }
}

void MqttSource::threadMain()
{
    ClientSettings settings = m_settings.client;
    // A persistent source keeps its session (clean start off, with expiry) so the broker queues
    // frames while it is away.
    settings.cleanStart = !m_settings.persistent;
    settings.sessionExpirySeconds = m_settings.persistent ? m_settings.sessionExpirySeconds : 0;
    MqttClient client(settings,
                      ClientHandlers{[this](int reason) {
                                         // The refusal is only stored here; the loop reads it
                                         // after pump returns and ends the connection.
                                         if (reason != 0) {
                                             m_refused = MqttClient::refusal(reason);
                                             return;
                                         }
                                         noteInput(link::FrameHandOver::steadyMilliseconds());
                                         m_connected = true;
                                     },
                                     nullptr, [this](const mosquitto_message& message) { onMessage(message); },
                                     [this](int mid, int granted) {
                                         // Only the SUBACK for our frames subscription counts.
                                         if (mid != m_subscribeMid)
                                             return;
                                         if (granted >= 0x80) {
                                             m_refused = "abonnement refusé à " +
                                                         framesTopic(m_settings.client.broker.name) + " : " +
                                                         MqttClient::refusal(granted);
                                             return;
                                         }
                                         // Open once the broker holds the subscription: a
                                         // persistent session's queue may already be coming.
                                         m_opened = true;
                                         if (m_delivery.opened)
                                             m_delivery.opened();
                                     }});
    const std::string where = describe();
    std::string failure = client.connect(m_stop);
    bool subscribed = false;
    while (failure.empty() && !m_stop.isSet()) {
        // At most one second per wait, less when the hand-over has a wake due sooner.
        int wait = 1000;
        if (m_delivery.handOver != nullptr) {
            const int due = m_delivery.handOver->wakeDueInMs();
            if (due >= 0)
                wait = std::min(wait, due);
        }
        failure = client.pump(m_stop, wait);
        // A session the broker keeps alive (its keepalive answered) is no
        // silent link: a reader that sends nothing upstream is its
        // publisher's to notice, and opening the session again would only
        // churn.
        if (failure.empty() && m_connected)
            noteInput(link::FrameHandOver::steadyMilliseconds());
        if (m_delivery.handOver != nullptr)
            m_delivery.handOver->wakeIfDue();
        // Checked after every pump, so a refused CONNECT or SUBACK ends the loop with the broker's
        // place in the message.
        if (!m_refused.empty()) {
            failure = where + " : " + m_refused;
            break;
        }
        // Subscribes once, after CONNACK accepted; subscribe fills m_subscribeMid before any
        // SUBACK can arrive, since callbacks run only inside pump.
        if (m_connected && !subscribed) {
            subscribed = client.subscribe(framesTopic(m_settings.client.broker.name), &m_subscribeMid);
            if (!subscribed)
                failure = client.cause(MOSQ_ERR_NO_CONN);
        }
    }
    // A normal DISCONNECT only on a requested stop with the link still good; the broker then
    // discards the will.
    if (m_stop.isSet() && failure.empty())
        client.disconnect();
    // Frames still held by the hand-over go out before the end is reported.
    if (m_delivery.handOver != nullptr)
        m_delivery.handOver->flush();
    // A failure after the subscription was held is a lost link; before it, the source never
    // opened.
    if (!failure.empty())
        end(m_opened ? link::SourceEnd::Kind::Lost : link::SourceEnd::Kind::OpenFailed, failure);
    m_finished = true;
}

void MqttSource::onMessage(const mosquitto_message& message)
{
    const std::int64_t now = link::FrameHandOver::steadyMilliseconds();
    noteInput(now);
    std::string why;
    const std::string_view payload(static_cast<const char*>(message.payload),
                                   static_cast<std::size_t>(std::max(0, message.payloadlen)));
    std::optional<Batch> batch = parseBatch(payload, &why);
    // A batch naming another reader is counted as unreadable, like one that does not parse.
    if (!batch || batch->name != m_settings.client.broker.name) {
        ++m_unreadable;
        // Said at most once every ten seconds: a flood of garbage is one line.
        if (m_delivery.notice && (m_lastUnreadableNotice < 0 || now - m_lastUnreadableNotice >= 10000)) {
            m_lastUnreadableNotice = now;
            m_delivery.notice("message illisible sur " + std::string(message.topic != nullptr ? message.topic : "?") +
                              " : " + (batch ? "nom " + batch->name + " inattendu" : why));
        }
        return;
    }
    for (BusFrame& frame : batch->frames) {
        const std::uint64_t last = m_lastSeq.load();
        // A last seq of 0 means none seen yet, so the first frame is always taken; after that a
        // seq at or below it is a repeat and is skipped.
        if (last != 0 && frame.seq <= last) {
            ++m_repeats;
            continue;
        }
        // A jump is reported, not refused: with last 10 and a frame of 13 the notice names frames
        // 11 to 12, and 13 is still delivered.
        if (last != 0 && frame.seq > last + 1 && m_delivery.notice) {
            const std::uint64_t first = last + 1;
            const std::uint64_t end = frame.seq - 1;
            m_delivery.notice(first == end ? "trame " + std::to_string(first) + " manquante de " + describe()
                                           : "trames " + std::to_string(first) + " à " + std::to_string(end) +
                                                 " manquantes de " + describe());
        }
        // waitForRoom returning false means a stop: the rest of the batch is dropped, and
        // m_lastSeq stays at the last frame actually delivered.
        if (m_delivery.handOver != nullptr && !m_delivery.handOver->waitForRoom(m_stop))
            return;
        auto event = std::make_unique<link::FrameEvent>();
        event->text = std::move(frame.text);
        event->arrivalTime = frame.time;
        // Counted before it is handed over: whoever has the frame finds its
        // seq already the last one.
        m_lastSeq = frame.seq;
        m_delivery.deliver(frame.kind, std::move(event));
    }
}

}  // namespace varno::bus
