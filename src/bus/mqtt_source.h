#pragma once
// A reader's frames taken from a broker, as a source like a serial device or
// a TCP server: subscribed to varno/NAME/frames at QoS 1, each frame handed
// over with its publisher's arrival time and its text as received, to go
// through the same rules, chart and log as the link's own. A frame sent again
// (the same seq as one already handed over) is dropped; a jump in seq is told
// once, through `notice`.
//
// A collector's session outlives it: with `persistent`, clean start is off
// and the broker keeps the session (and queues the frames) for a while after
// a disconnection, under a client id of the collector's and the NAME's, so
// that after a restart it gets what it missed, within the broker's queue.
// The window takes a session of its own that ends with it.
//
// The source does not try again by itself: a broker lost ends it (`ended`,
// Lost), and its owner opens a new one, handing it lastSeq() so that repeats
// across the two are still dropped.
//
// Threads: the owner's calls as link::Source says; the source's own thread
// runs the connection, and calls the delivery's callbacks.

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "bus/mqtt_client.h"
#include "link/manual_reset_event.h"
#include "link/source.h"

namespace varno::bus {

struct MqttSourceSettings {
    ClientSettings client;  // client.broker.name is the reader's NAME
    bool persistent = false;
    // How long the broker keeps a persistent session after a disconnection.
    std::uint32_t sessionExpirySeconds = 7 * 24 * 3600;
    // The last seq handed over by a previous source of the same owner (0: none).
    std::uint64_t lastSeq = 0;
};

// The client id of a persistent collector of `name`, `collector` naming the
// collector (its own --name, or the machine's host name).
std::string collectorClientId(const std::string& collector, const std::string& name);

class MqttSource final : public link::Source {
public:
    explicit MqttSource(MqttSourceSettings settings);
    ~MqttSource() override;

    void start(link::SourceDelivery delivery) override;
    void requestStop() override;
    void join() override;
    bool finished() const override { return m_finished.load(); }
    // "mqtt://127.0.0.1:1883/quai-3"
    std::string describe() const override { return m_settings.client.broker.text(); }

    // The last seq handed over (0: none yet).
    std::uint64_t lastSeq() const { return m_lastSeq.load(); }
    // Frames dropped as repeats, and messages that were not a frames batch.
    std::uint64_t repeats() const { return m_repeats.load(); }
    std::uint64_t unreadable() const { return m_unreadable.load(); }

private:
    void threadMain();
    void onMessage(const mosquitto_message& message);
    void end(link::SourceEnd::Kind kind, const std::string& cause);

    const MqttSourceSettings m_settings;
    link::SourceDelivery m_delivery;
    link::ManualResetEvent m_stop;
    std::thread m_thread;
    std::atomic<bool> m_finished{false};
    std::atomic<std::uint64_t> m_lastSeq;
    std::atomic<std::uint64_t> m_repeats{0};
    std::atomic<std::uint64_t> m_unreadable{0};

    // The source's thread.
    bool m_connected = false;  // CONNACK accepted
    bool m_opened = false;     // SUBACK granted
    bool m_ended = false;
    std::string m_refused;
    int m_subscribeMid = -1;
    std::int64_t m_lastUnreadableNotice = -1;
};

}  // namespace varno::bus
