/*
 * Lists the readers a broker keeps a retained status for. It opens a short MQTT session of its
 * own, subscribes to every status topic and gathers the retained messages that arrive. The
 * handlers given to MqttClient capture the locals by reference and fill `list`, so the loop below
 * only drives the client. It subscribes once the connection is accepted, pumps in 50 ms steps, and
 * stops at the first error, at cancellation, at the deadline, or after a 200 ms quiet spell that
 * follows the grant.
 */
#include "bus/reader_list.h"

#include <mosquitto.h>

#include <algorithm>
#include <chrono>

namespace varno::bus {

ReaderList fetchReaders(const ClientSettings& settings, int waitMs, const link::ManualResetEvent* stop)
{
    using Clock = std::chrono::steady_clock;
    ReaderList list;
    bool connected = false;
    bool granted = false;
    int subscribeMid = -1;
    Clock::time_point lastNews = Clock::now();
    // A copy, so the caller's settings keep their client id and session options.
    ClientSettings own = settings;
    own.clientId.clear();  // a session of its own, gone with it
    own.cleanStart = true;
    own.sessionExpirySeconds = 0;
    MqttClient client(
        own, ClientHandlers{[&](int reason) {
                                // A non-zero reason is the broker's refusal, kept with its host
                                // and port. Zero lets the loop below subscribe.
                                if (reason != 0)
                                    list.error = own.broker.hostPort() + " : " + MqttClient::refusal(reason);
                                else
                                    connected = true;
                            },
                            nullptr,
                            [&](const mosquitto_message& message) {
                                lastNews = Clock::now();
                                const std::string name = nameOfStatusTopic(message.topic != nullptr ? message.topic : "");
                                const auto status = parseStatus(std::string_view(
                                    static_cast<const char*>(message.payload),
                                    static_cast<std::size_t>(std::max(0, message.payloadlen))));
                                // Skips messages that are not on a status topic, payloads that do
                                // not parse, and statuses that name a reader other than their
                                // topic's.
                                if (name.empty() || !status || status->name != name)
                                    return;
                                // A later status for the same name replaces the earlier one, so
                                // each reader appears once.
                                std::erase_if(list.readers, [&](const ReaderStatus& r) { return r.name == name; });
                                list.readers.push_back(*status);
                            },
                            [&](int mid, int qos) {
                                if (mid == subscribeMid) {
                                    // Granted QoS values are below 0x80, and 0x80 and above are
                                    // failure codes. Refreshing lastNews starts the quiet spell
                                    // from the grant.
                                    granted = qos < 0x80;
                                    lastNews = Clock::now();
                                    if (!granted)
                                        list.error = "abonnement refusé à " + std::string(kAllStatusTopics);
                                }
                            }});
    const link::ManualResetEvent never;
    // With no stop given, an event that is never set lets connect and pump take the same kind of
    // reference.
    const link::ManualResetEvent& cancel = stop != nullptr ? *stop : never;
    list.error = client.connect(cancel);
    // When the client reports it was stopped, that replaces whatever connect returned.
    if (client.stopped())
        list.error = "interrompu";
    const auto deadline = Clock::now() + std::chrono::milliseconds(waitMs);
    bool asked = false;
    while (list.error.empty() && Clock::now() < deadline) {
        if (connected && !asked) {
            asked = true;
            // Subscribes at most once, on the first pass after the connection is accepted. The mid
            // it fills is the one the grant handler matches.
            if (!client.subscribe(kAllStatusTopics, &subscribeMid))
                list.error = client.cause(MOSQ_ERR_NO_CONN);
        }
        // The retained messages follow the grant at once: a quiet spell after it ends the wait.
        if (granted && Clock::now() - lastNews > std::chrono::milliseconds(200))
            break;
        // Each pump waits at most 50 ms, so cancellation and the deadline are noticed within about
        // that time.
        if (const std::string lost = client.pump(cancel, 50); !lost.empty())
            list.error = lost;
        if (cancel.isSet())
            list.error = "interrompu";
    }
    // Reaching the deadline without a grant (for example waitMs 2000 and no SUBACK) is reported as
    // the broker not answering.
    if (list.error.empty() && !granted)
        list.error = "le courtier " + own.broker.hostPort() + " n'a pas répondu";
    if (list.error.empty())
        client.disconnect();
    // Sorting gives the by-name order that ReaderList states, whatever order the messages came in.
    std::sort(list.readers.begin(), list.readers.end(),
              [](const ReaderStatus& a, const ReaderStatus& b) { return a.name < b.name; });
    return list;
}

}  // namespace varno::bus
